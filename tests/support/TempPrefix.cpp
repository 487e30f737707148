#include "support/TempPrefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/PrefixPaths.h"

namespace testing_support {

namespace {

std::string MakeTempDir(const char* tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexa-" + tag + "-XXXXXX";
    std::string buffer = pattern;
    if (mkdtemp(&buffer[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return buffer;
}

}  // namespace

TempPrefix::TempPrefix() : dir_(MakeTempDir("prefix"))
{
    const char* previous = std::getenv("VEXA_PREFIX");
    if (previous != nullptr) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    setenv("VEXA_PREFIX", dir_.c_str(), 1);
}

TempPrefix::~TempPrefix()
{
    if (hadPrevious_)
        setenv("VEXA_PREFIX", previous_.c_str(), 1);
    else
        unsetenv("VEXA_PREFIX");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string TempPrefix::Native(const std::string& winPath) const { return platform::WinToNative(winPath); }

void TempPrefix::WriteFile(const std::string& nativePath, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(nativePath).parent_path());
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempPrefix::ReadFile(const std::string& nativePath)
{
    std::ifstream in(nativePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempPrefix::Exists(const std::string& nativePath)
{
    struct stat st;
    return stat(nativePath.c_str(), &st) == 0;
}

TempDir::TempDir() : dir_(MakeTempDir("dir")) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string BinDir() { return VEXA_BIN_DIR; }

}  // namespace testing_support
