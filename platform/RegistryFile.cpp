#include "RegistryFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

constexpr DWORD RegSz = 1;
constexpr DWORD RegDword = 4;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out)
{
    size_t i = *pos + 1;
    std::string raw;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) {
            raw.push_back(text[i]);
            ++i;
        }
        raw.push_back(text[i]);
        ++i;
    }
    if (i >= text.size())
        return false;
    *out = Unescape(raw);
    *pos = i + 1;
    return true;
}

}  // namespace

std::string NormaliseRegistryKeyPath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!out.empty() && out.back() != '\\')
                out.push_back('\\');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

bool RegistryTextStorable(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

RegistryHive ParseRegistryText(const std::string& text)
{
    RegistryHive hive;
    std::istringstream in(text);
    std::string line;
    RegistryKey* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            if (close == std::string::npos)
                continue;
            std::string path = NormaliseRegistryKeyPath(line.substr(1, close - 1));
            RegistryKey& key = hive[Lower(path)];
            if (key.name.empty())
                key.name = path;
            current = &key;
            continue;
        }
        if (current == nullptr || line[0] != '"')
            continue;
        size_t pos = 0;
        RegistryValue value;
        if (!ReadQuoted(line, &pos, &value.name) || pos >= line.size() || line[pos] != '=')
            continue;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
            if (!ReadQuoted(line, &pos, &value.data))
                continue;
            value.type = RegSz;
        } else if (line.compare(pos, 6, "dword:") == 0) {
            unsigned long number = std::strtoul(line.c_str() + pos + 6, nullptr, 16);
            DWORD dword = static_cast<DWORD>(number);
            value.type = RegDword;
            value.data.assign(4, '\0');
            for (int i = 0; i < 4; ++i)
                value.data[i] = static_cast<char>((dword >> (8 * i)) & 0xFF);
        } else {
            continue;
        }
        current->values[Lower(value.name)] = value;
    }
    return hive;
}

std::string RegistryText(const RegistryHive& hive)
{
    std::ostringstream out;
    out << "REGEDIT4\n";
    for (const auto& entry : hive) {
        out << "\n[" << entry.second.name << "]\n";
        for (const auto& item : entry.second.values) {
            const RegistryValue& value = item.second;
            out << '"' << Escape(value.name) << "\"=";
            if (value.type == RegDword) {
                DWORD dword = 0;
                for (int i = 0; i < 4 && i < static_cast<int>(value.data.size()); ++i)
                    dword |= static_cast<DWORD>(static_cast<unsigned char>(value.data[i])) << (8 * i);
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08x", dword);
                out << "dword:" << hex << "\n";
            } else {
                out << '"' << Escape(value.data) << "\"\n";
            }
        }
    }
    return out.str();
}

}  // namespace platform
