// Conversions between the system code page, UTF-16 and UTF-8 through the code-page functions.
#pragma once

#include <string>

// Any thread. System-code-page text to UTF-16, up to its first NUL; empty when the conversion fails.
std::u16string AnsiToWide(const std::string& text);
// Any thread. UTF-16 text up to its first NUL to UTF-8; empty text gives empty text.
std::string WideToUtf8(const std::u16string& text);
