// Real PE libraries for tests, built with Debian's mingw binutils (windres and ld).
#pragma once

#include <string>

namespace testing_support {

// Builds <nativeDir>/<name>.dll from a resource script, or a library without resources when the
// script is empty. False when the tools are missing or fail.
bool BuildPeFixture(const std::string& nativeDir, const std::string& name, const std::string& resourceScript);

// A version resource script with the given file version (four numbers) and one FileVersion text
// per "<lang><codepage>" block, in order.
std::string VersionScript(int major, int minor, int build, int revision,
                          const std::string& firstBlock, const std::string& firstText,
                          const std::string& secondBlock = std::string(), const std::string& secondText = std::string());

}  // namespace testing_support
