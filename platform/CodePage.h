// Code pages of the simulated machine: the system (ANSI) code page is UTF-8, wide text is UTF-16.
#pragma once

#include <string>

#include "WinTypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Any thread. 65001.
UINT GetACP();

// Any thread. As on Windows: a length of -1 converts up to and including the NUL; an output size
// of 0 asks for the needed count. Malformed UTF-8 becomes U+FFFD. Returns 0 on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* text, int length, char* out, int outSize,
                        const char* defaultChar, BOOL* usedDefault);

namespace platform {

// Any thread. Whole-string conversions used by the layer itself.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform
