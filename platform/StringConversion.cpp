#include "StringConversion.h"

#include <vector>

#include "CodePage.h"

std::u16string AnsiToWide(const std::string& text)
{
    // The length with the terminating NUL is asked for first, as the conversion counts it.
    int needed = MultiByteToWideChar(GetACP(), 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return std::u16string();
    std::vector<char16_t> buffer(static_cast<size_t>(needed) + 1, u'\0');
    if (MultiByteToWideChar(GetACP(), 0, text.c_str(), -1, buffer.data(), needed) <= 0)
        return std::u16string();
    return std::u16string(buffer.data());
}

std::string WideToUtf8(const std::u16string& text)
{
    std::u16string upToNul(text.c_str());
    if (upToNul.empty())
        return std::string();
    int length = static_cast<int>(upToNul.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, upToNul.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, upToNul.data(), length, &out[0], needed, nullptr, nullptr) <= 0)
        return std::string();
    return out;
}
