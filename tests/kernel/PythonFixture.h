// Inputs written by an independent writer: Python 3's own json and xml.etree modules. One
// Python run per program and process (results cached); tests skip when Python is missing.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/TempPrefix.h"

// Evaluates each expression (a Python string value) after the prelude; false when Python is
// missing or the program failed.
inline bool PythonValues(const std::string& prelude, const std::vector<std::string>& expressions,
                         std::vector<std::string>& values)
{
    static std::map<std::string, std::vector<std::string>> cache;
    std::string program = "import sys\n" + prelude + "\n_values = [\n";
    for (const std::string& expression : expressions)
        program += (expression.empty() ? std::string("''") : expression) + ",\n";
    program += "]\nfor _v in _values:\n    sys.stdout.write(_v + '\\x1e')\n";
    auto cached = cache.find(program);
    if (cached != cache.end()) {
        values = cached->second;
        return true;
    }
    testing_support::TempDir dir;
    const std::string path = dir.dir() + "/fixture.py";
    testing_support::TempPrefix::WriteFile(path, program);
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    FILE* pipe = popen((std::string(python) + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    if (pclose(pipe) != 0)
        return false;
    values.clear();
    size_t start = 0;
    for (size_t end; (end = output.find('\x1e', start)) != std::string::npos; start = end + 1)
        values.push_back(output.substr(start, end - start));
    if (values.size() != expressions.size())
        return false;
    cache[program] = values;
    return true;
}
