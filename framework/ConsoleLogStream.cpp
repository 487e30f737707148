#include "ConsoleLogStream.h"

#include <cstdio>

namespace framework {

void ConsoleLogStream::Write(std::string line) { std::fprintf(stderr, "%s", line.c_str()); }

}  // namespace framework
