// Text conversions of the plug-in, through the Windows code-page functions. Each works on the text up
// to its first NUL; an empty or rejected text gives an empty result. Malformed UTF-8 becomes U+FFFD.
#pragma once

#include <string>

// Any thread.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
// Any thread. From the thread's ANSI code page (on this machine the ANSI code page is UTF-8).
std::u16string ThreadAnsiToWide(const std::string& text);
