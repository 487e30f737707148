// A fresh simulated machine for one test: a temporary folder set as VEXA_PREFIX, removed (with
// everything in it) afterwards. Tests that use it must not run threads that read the prefix
// while it changes.
#pragma once

#include <string>

namespace testing_support {

class TempPrefix {
public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& dir() const { return dir_; }
    // Native path of a Windows path of this machine.
    std::string Native(const std::string& winPath) const;
    // Writes a file (native path), creating its folders.
    static void WriteFile(const std::string& nativePath, const std::string& content);
    static std::string ReadFile(const std::string& nativePath);
    static bool Exists(const std::string& nativePath);

private:
    std::string dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A temporary native folder removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// Folder of the built programs and libraries.
std::string BinDir();

}  // namespace testing_support
