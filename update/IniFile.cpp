#include "IniFile.h"

#include <cstdio>
#include <cstdlib>

#include "platform/FileOperations.h"

namespace {

// The reader's buffer: 16384 bytes, the last one always NUL.
constexpr size_t TextLimit = 16383;
constexpr size_t StringValueLimit = 4095;
constexpr size_t IntValueLimit = 31;
constexpr int CtrlZ = 0x1A;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool AtLineStart(const std::string& text, size_t pos) { return pos == 0 || IsLineEnd(text[pos - 1]); }

// Whether wanted begins with name (the manifest's prefix rule for sections and keys).
bool PrefixMatches(const std::string& wanted, const std::string& text, size_t start, size_t length)
{
    return length <= wanted.size() && wanted.compare(0, length, text, start, length) == 0;
}

// Position of the next header at or after pos, or npos.
size_t NextHeader(const std::string& text, size_t pos)
{
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '[' && AtLineStart(text, pos))
            return pos;
    }
    return std::string::npos;
}

}  // namespace

IniFile::IniFile(const std::string& path, const std::string& section) : path_(path), section_(section) {}

IniFile::~IniFile() = default;

IniFile IniFile::FromText(const std::string& text, const std::string& section)
{
    IniFile ini(std::string(), section);
    ini.inMemory_ = true;
    ini.text_ = text;
    return ini;
}

std::string IniFile::TextOfBytes(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size() && text.size() < TextLimit; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == CtrlZ || c == 0xFF || c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

const std::string* IniFile::Text(std::string& fromDisk) const
{
    if (inMemory_)
        return &text_;
    return ReadText(path_, fromDisk) ? &fromDisk : nullptr;
}

bool IniFile::ReadText(const std::string& path, std::string& text)
{
    text.clear();
    FILE* file = platform::OpenFileA(path, "rt");
    if (file == nullptr)
        return false;
    // Text mode as the Windows runtime reads it: CR LF arrives as LF, Ctrl-Z ends the text.
    int c;
    while (text.size() < TextLimit && (c = std::fgetc(file)) != EOF) {
        if (c == CtrlZ || c == 0xFF)
            break;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    // The buffer is read as a C string: a NUL byte ends it.
    size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return true;
}

bool IniFile::Lookup(const std::string& text, const std::string& section, const std::string& key, std::string& value)
{
    size_t header = NextHeader(text, 0);
    while (header != std::string::npos) {
        size_t nameStart = header + 1;
        size_t close = text.find(']', nameStart);
        size_t nameEnd = close == std::string::npos ? text.size() : close;
        if (!PrefixMatches(section, text, nameStart, nameEnd - nameStart)) {
            header = NextHeader(text, nameEnd);
            continue;
        }
        size_t pos = close == std::string::npos ? text.size() : close + 1;
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        header = std::string::npos;
        while (pos < text.size()) {
            if (text[pos] == '[') {
                header = pos;  // this section ends; a later matching header is searched in turn
                break;
            }
            size_t lineEnd = pos;
            while (lineEnd < text.size() && !IsLineEnd(text[lineEnd]))
                ++lineEnd;
            char first = text[pos];
            if (lineEnd > pos && first != ';' && first != '=') {
                size_t equals = text.find('=', pos);
                if (equals != std::string::npos && equals < lineEnd &&
                    PrefixMatches(key, text, pos, equals - pos)) {
                    value = text.substr(equals + 1, lineEnd - equals - 1);
                    return true;
                }
            }
            pos = lineEnd < text.size() ? lineEnd + 1 : lineEnd;
        }
        if (header == std::string::npos)
            return false;  // the end of the text ends the look-up
    }
    return false;
}

std::string IniFile::GetString(const std::string& key, const std::string& defaultValue) const
{
    std::string fromDisk;
    std::string value;
    const std::string* text = Text(fromDisk);
    if (text == nullptr || !Lookup(*text, section_, key, value))
        return defaultValue;
    if (value.size() > StringValueLimit)
        value.resize(StringValueLimit);
    return value;
}

int IniFile::GetInt(const std::string& key) const
{
    std::string fromDisk;
    std::string value;
    const std::string* text = Text(fromDisk);
    if (text == nullptr || !Lookup(*text, section_, key, value))
        return 0;
    if (value.size() > IntValueLimit)
        value.resize(IntValueLimit);
    return std::atoi(value.c_str());
}
