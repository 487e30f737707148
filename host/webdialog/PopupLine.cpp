#include "host/webdialog/PopupLine.h"

#include <cstdio>

void PrintPopupLine(const std::string& text)
{
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line.push_back(c);
    }
    line.push_back('\n');
    // One write per line, so lines of two threads never mix.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
