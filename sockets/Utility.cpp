#include "Utility.h"

namespace sockets {

std::string Utility::FromUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xE0) == 0xC0 && i + 1 < text.size()) {
            unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if ((next & 0xC0) == 0x80) {
                unsigned codePoint = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
                out.push_back(static_cast<char>(codePoint & 0xFF));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(lead));
    }
    return out;
}

}  // namespace sockets
