// A sectioned key=value text file, read at construction. Names are case-sensitive; keys before
// any section line belong to the section with the empty name; '#' or ';' starts a comment.
#pragma once

#include <istream>
#include <map>
#include <mutex>
#include <string>

#include <boost/noncopyable.hpp>

namespace framework {

class ConfigFile : private boost::noncopyable {
public:
    // Any thread. path is a Windows path of this machine; an empty path reads nothing.
    explicit ConfigFile(const std::string& path);

    // Any thread. Reads the file (again) into the table; false when it cannot be opened.
    bool Load();
    // Any thread. Fills the table from the lines of input.
    void Parse(std::istream& input);
    // Any thread. The value, or the empty text when the section or the key is absent.
    std::string Get(const std::string& section, const std::string& key) const;
    // Any thread. Strict decimal within the signed 32-bit range, else defaultValue.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) const;

    // Longest line read; a longer one ends the reading.
    static constexpr size_t MaxLine = 2047;

private:
    const std::string path_;
    std::map<std::string, std::map<std::string, std::string>> table_;
    mutable std::mutex mutex_;
};

}  // namespace framework
