#include "ConfigFile.h"

#include <fstream>

#include "StringUtil.h"
#include "platform/PrefixPaths.h"

namespace framework {

ConfigFile::ConfigFile(const std::string& path) : path_(path)
{
    if (!path_.empty())
        Load();
}

bool ConfigFile::Load()
{
    std::ifstream input(platform::WinToNative(path_).c_str());
    if (!input)
        return false;
    Parse(input);
    return true;
}

void ConfigFile::Parse(std::istream& input)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string section;
    std::string line;
    while (std::getline(input, line)) {
        // The CR of a CR LF line end is part of the end, not of the line (as a text-mode read
        // takes it), so it neither counts toward the length limit nor reaches a value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > MaxLine)
            return;
        size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos)
            line.resize(comment);
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            std::string trimmed = TrimWhitespace(line);
            if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
                section = trimmed.substr(1, trimmed.size() - 2);
            continue;
        }
        std::string key = TrimWhitespace(line.substr(0, equals));
        std::string value = TrimWhitespace(line.substr(equals + 1));
        if (!key.empty() && !value.empty())
            table_[section][key] = value;
    }
}

std::string ConfigFile::Get(const std::string& section, const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto inSection = table_.find(section);
    if (inSection == table_.end())
        return std::string();
    auto found = inSection->second.find(key);
    return found == inSection->second.end() ? std::string() : found->second;
}

int ConfigFile::GetInt(const std::string& section, const std::string& key, int defaultValue) const
{
    int32_t value = 0;
    return ParseDecimalInt32(Get(section, key), &value) ? value : defaultValue;
}

}  // namespace framework
