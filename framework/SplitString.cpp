#include "SplitString.h"

namespace framework {

void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out)
{
    if (text.empty())
        return;
    if (delimiter.empty()) {
        out.push_back(text);
        return;
    }
    size_t position = 0;
    while (true) {
        size_t found = text.find(delimiter, position);
        if (found == std::string::npos) {
            if (position < text.size())
                out.push_back(text.substr(position));
            return;
        }
        out.push_back(text.substr(position, found - position));
        position = found + delimiter.size();
    }
}

}  // namespace framework
