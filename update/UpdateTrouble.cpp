#include "UpdateTrouble.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<void (*)(const char*)> troubleHook{nullptr};

// A line longer than this is cut: a reason is a few words and a path or a URL.
constexpr size_t MaxMessageBytes = 2048;

}  // namespace

void SetUpdateTroubleHook(void (*hook)(const char* message)) { troubleHook.store(hook); }

void ReportUpdateTrouble(const char* format, ...)
{
    char buffer[MaxMessageBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string message = n < 0 ? std::string("(unprintable message)") : std::string(buffer);
    // One line: the framework's line ends (and any inside a path) become blanks.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::string line = "VexaKernel: update: " + message + "\n";
    // One write, so lines of two threads never interleave.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    if (void (*hook)(const char*) = troubleHook.load())
        hook(message.c_str());
}
