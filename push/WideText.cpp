#include "WideText.h"

#include <cstring>
#include <vector>

#include "platform/CodePage.h"

namespace {

std::u16string ToWide(UINT codePage, const std::string& text)
{
    std::string cut(text.c_str());
    if (cut.empty())
        return std::u16string();
    int length = static_cast<int>(cut.size());
    int needed = MultiByteToWideChar(codePage, 0, cut.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::u16string();
    std::vector<char16_t> out(static_cast<size_t>(needed));
    int written = MultiByteToWideChar(codePage, 0, cut.data(), length, out.data(), needed);
    if (written <= 0)
        return std::u16string();
    return std::u16string(out.data(), static_cast<size_t>(written));
}

}  // namespace

std::u16string Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }

std::u16string ThreadAnsiToWide(const std::string& text) { return ToWide(CP_ACP, text); }

std::string WideToUtf8(const std::u16string& text)
{
    std::u16string cut(text.c_str());
    if (cut.empty())
        return std::string();
    int length = static_cast<int>(cut.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, cut.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::vector<char> out(static_cast<size_t>(needed));
    int written = WideCharToMultiByte(CP_UTF8, 0, cut.data(), length, out.data(), needed, nullptr, nullptr);
    if (written <= 0)
        return std::string();
    return std::string(out.data(), static_cast<size_t>(written));
}
