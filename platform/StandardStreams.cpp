#include "StandardStreams.h"

#include <unistd.h>

namespace platform {

void WriteStandardError(const std::string& text)
{
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

}  // namespace platform
