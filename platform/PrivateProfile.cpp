#include "PrivateProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace {

// Writers of one process take turns, so two writes never race on the temporary file.
std::mutex writeMutex;

std::string Narrow(const char16_t* text)
{
    std::u16string wide;
    for (; text != nullptr && *text != 0; ++text)
        wide.push_back(*text);
    return platform::Utf16ToUtf8(wide);
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0 && a.size() == b.size(); }

std::string NativeFile(const char16_t* fileName)
{
    std::string win = Narrow(fileName);
    if (win.find('\\') == std::string::npos && win.find('/') == std::string::npos && win.find(':') == std::string::npos)
        win = "C:\\Windows\\" + win;
    return platform::WinToNative(win);
}

const char Bom[] = "\xEF\xBB\xBF";

// The file's lines without their line ends, and without a byte-order mark at the start (hadBom
// tells whether there was one, so that a writer puts it back).
bool ReadLines(const std::string& native, std::vector<std::string>* lines, bool* hadBom = nullptr)
{
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, Bom) == 0) {
            line.erase(0, 3);
            if (hadBom != nullptr)
                *hadBom = true;
        }
        first = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines->push_back(line);
    }
    return true;
}

// Name of a "[Section]" line, or false when the line is no section line.
bool SectionName(const std::string& line, std::string* name)
{
    std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    size_t close = trimmed.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool KeyOf(const std::string& line, std::string* key, std::string* value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(line.substr(0, eq));
    if (value != nullptr)
        *value = Trim(line.substr(eq + 1));
    return true;
}

bool PaddedWithBlanks(const std::string& text) { return !text.empty() && Trim(text) != text; }

// What the reader would give back as written. A name or value that would end its line, a section
// name that would end its bracket, a key that would end at its "=" or be read as a section line,
// and names or values with blanks at either end (the reader trims them) are not.
bool Storable(const std::string& section, const std::string& key, const std::string& value)
{
    if (section.find_first_of("\r\n]") != std::string::npos || PaddedWithBlanks(section))
        return false;
    if (key.find_first_of("\r\n=") != std::string::npos || PaddedWithBlanks(key) || (!key.empty() && key[0] == '['))
        return false;
    return value.find_first_of("\r\n") == std::string::npos && !PaddedWithBlanks(value);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReplaceFile(const std::string& native, const std::string& text)
{
    std::string temp = native + ".tmp-XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = chmod(temp.c_str(), 0644) == 0 && rename(temp.c_str(), native.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return ok;
}

}  // namespace

DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* out, DWORD size, const char16_t* fileName)
{
    if (out == nullptr || size == 0)
        return 0;
    std::string wantedSection = Narrow(section);
    std::string wantedKey = Narrow(key);
    std::string found = Narrow(defaultValue);
    std::vector<std::string> lines;
    if (fileName != nullptr && ReadLines(NativeFile(fileName), &lines)) {
        bool inSection = false;
        for (const std::string& line : lines) {
            std::string name;
            if (SectionName(line, &name)) {
                inSection = SameName(name, wantedSection);
                continue;
            }
            std::string lineKey;
            std::string value;
            if (inSection && KeyOf(line, &lineKey, &value) && SameName(lineKey, wantedKey)) {
                found = value;
                break;
            }
        }
    }
    std::u16string wide = platform::Utf8ToUtf16(found);
    size_t count = wide.size() < size - 1 ? wide.size() : size - 1;
    std::memcpy(out, wide.data(), count * sizeof(char16_t));
    out[count] = 0;
    return static_cast<DWORD>(count);
}

BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* fileName)
{
    if (section == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string wantedSection = Narrow(section);
    std::string wantedKey = key != nullptr ? Narrow(key) : std::string();
    std::string wantedValue = value != nullptr ? Narrow(value) : std::string();
    if (!Storable(wantedSection, wantedKey, wantedValue)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = NativeFile(fileName);

    std::lock_guard<std::mutex> lock(writeMutex);
    std::vector<std::string> lines;
    bool hadBom = false;
    ReadLines(native, &lines, &hadBom);

    std::vector<std::string> result;
    bool inSection = false;
    bool sectionSeen = false;
    bool done = false;
    auto addKeyHere = [&] {
        if (!done && value != nullptr && key != nullptr) {
            // Insert after the section's last non-blank line.
            size_t at = result.size();
            while (at > 0 && Trim(result[at - 1]).empty())
                --at;
            result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), wantedKey + "=" + wantedValue);
        }
        done = true;
    };
    for (const std::string& line : lines) {
        std::string name;
        if (SectionName(line, &name)) {
            if (inSection)
                addKeyHere();
            inSection = SameName(name, wantedSection);
            if (inSection) {
                sectionSeen = true;
                if (key == nullptr) {
                    done = true;
                    continue;
                }
            }
            result.push_back(line);
            continue;
        }
        if (inSection) {
            if (key == nullptr)
                continue;
            std::string lineKey;
            if (!done && KeyOf(line, &lineKey, nullptr) && SameName(lineKey, wantedKey)) {
                if (value != nullptr)
                    result.push_back(wantedKey + "=" + wantedValue);
                done = true;
                continue;
            }
        }
        result.push_back(line);
    }
    if (inSection)
        addKeyHere();
    if (!sectionSeen && key != nullptr && value != nullptr) {
        result.push_back("[" + wantedSection + "]");
        result.push_back(wantedKey + "=" + wantedValue);
    }
    std::ostringstream text;
    // The mark stays, so that the first line reads as it did.
    if (hadBom)
        text << Bom;
    for (const std::string& line : result)
        text << line << "\r\n";
    return ReplaceFile(native, text.str()) ? TRUE : FALSE;
}
