// Fuzz target: the update manifest ("version.ini") read as the updater reads it, its version
// numbers, version ranges and serial, and the update configuration read by the configuration
// reader, all from one input.
// Properties: the in-memory view of the manifest bytes is at most 16383 bytes with no NUL, Ctrl-Z
// or 0xFF, and a reader over it answers as a look-up in it; a file name from the manifest that is
// taken never leaves its base folder; a serial
// is taken only as at most 18 decimal digits, with their value; versions compare consistently;
// configuration values are trimmed and hold no comment character.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "framework/ConfigFile.h"
#include "update/IniFile.h"
#include "update/ManifestName.h"
#include "update/UpdateText.h"
#include "update/VersionNumber.h"

namespace {

// Whether a name, with '.' and '..' segments applied, stays below its base folder.
bool StaysBelowBase(const std::string& name)
{
    int depth = 0;
    std::string segment;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (segment == "..")
                --depth;
            else if (!segment.empty() && segment != ".")
                ++depth;
            if (depth < 0)
                return false;
            segment.clear();
        } else {
            segment.push_back(name[i]);
        }
    }
    return true;
}

int Sign(int value) { return (value > 0) - (value < 0); }

void CheckVersions(const std::string& a, const std::string& b)
{
    VersionNumber x = ParseVersion(a);
    VersionNumber y = ParseVersion(b);
    if (x.Compare(x) != 0 || Sign(x.Compare(y)) != -Sign(y.Compare(x)))
        fuzzing::PropertyFailed();
}

void CheckManifest(const std::string& text)
{
    std::string value;
    IniFile::Lookup(text, "0", "count", value);
    std::string serialText;
    if (IniFile::Lookup(text, "0", "serial", serialText)) {
        uint64_t serial = 0;
        if (ParseSerial(serialText, serial) &&
            (serialText.empty() || serialText.size() > 18 ||
             serialText.find_first_not_of("0123456789") != std::string::npos ||
             serial != std::stoull(serialText)))
            fuzzing::PropertyFailed();
    }
    for (unsigned i = 1; i <= 4; ++i) {
        char section[16];
        std::snprintf(section, sizeof section, "%x", i);
        std::string file;
        IniFile::Lookup(text, section, "file", file);
        if (IsUsableFileName(file) && (!IsRelativeName(file) || !StaysBelowBase(file)))
            fuzzing::PropertyFailed();
        std::string ver;
        std::string range;
        IniFile::Lookup(text, section, "ver", ver);
        IniFile::Lookup(text, section, "range", range);
        std::string low;
        std::string high;
        SplitVersionRange(range, "-", low, high);
        CheckVersions(ver, low);
        CheckVersions(low, high);
        std::set<std::string> pieces;
        SplitToSet(range, ",", pieces);
    }
}

void CheckConfig(const std::string& text)
{
    framework::ConfigFile config("");
    std::istringstream input(text);
    config.Parse(input);
    for (const char* section : {"", "update", "log"}) {
        for (const char* key : {"time", "url", "LogX", "Log.Level"}) {
            std::string value = config.Get(section, key);
            if (value.find_first_of("#;") != std::string::npos || value.find('\n') != std::string::npos)
                fuzzing::PropertyFailed();
            if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.back() == '\r'))
                fuzzing::PropertyFailed();
            config.GetInt(section, key, -7);
        }
    }
}

}  // namespace

// The manifest is decided on from the received bytes held in memory.
std::string CheckManifestBytes(const std::string& bytes)
{
    std::string text = IniFile::TextOfBytes(bytes);
    if (text.size() > 16383 || text.find_first_of(std::string("\0\x1a\xff", 3)) != std::string::npos ||
        bytes.compare(0, text.size(), text) != 0)
        fuzzing::PropertyFailed();
    IniFile ini = IniFile::FromText(text, "0");
    std::string count;
    bool found = IniFile::Lookup(text, "0", "count", count);
    if (ini.GetString("count", "\n") != (found ? count.substr(0, 4095) : std::string("\n")))
        fuzzing::PropertyFailed();
    ini.GetInt("serial");
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckManifest(CheckManifestBytes(text));
    CheckConfig(text);
    return 0;
}
