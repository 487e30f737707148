#include "UpdateTrouble.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/StandardStreams.h"

namespace {

std::mutex hookMutex;
UpdateLineHook lineHook = nullptr;
bool hookEverSet = false;
// Lines told before the kernel log was open: whether trouble, and the message.
std::deque<std::pair<bool, std::string>> held;

// A line longer than this is cut: a reason is a few words and a path or a URL.
constexpr size_t MaxMessageBytes = 2048;

// One line: the framework's line ends (and any inside a path) become blanks; other control bytes,
// which could come from a server or a file name, are shown, never passed to a terminal.
std::string OneLine(const char* text)
{
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    std::string line;
    for (char c : message) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            line.push_back(' ');
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            line += escaped;
        } else {
            line.push_back(c);
        }
    }
    return line;
}

void Tell(bool trouble, const char* format, va_list args)
{
    char buffer[MaxMessageBytes];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string message = n < 0 ? std::string("(unprintable message)") : OneLine(buffer);
    platform::WriteStandardError("VexaKernel: update: " + message + "\n");
    std::lock_guard<std::mutex> lock(hookMutex);
    if (lineHook != nullptr) {
        lineHook(trouble, message.c_str());
    } else if (!hookEverSet) {
        if (held.size() >= MaxHeldUpdateLines)
            held.pop_front();
        held.emplace_back(trouble, message);
    }
}

}  // namespace

void SetUpdateTroubleHook(UpdateLineHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    lineHook = hook;
    if (hook == nullptr)
        return;
    hookEverSet = true;
    for (const auto& line : held)
        hook(line.first, line.second.c_str());
    held.clear();
}

void ReportUpdateTrouble(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Tell(true, format, args);
    va_end(args);
}

void ReportUpdateOutcome(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Tell(false, format, args);
    va_end(args);
}
