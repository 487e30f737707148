#include "support/PeFixture.h"

#include <cstdlib>
#include <cstdio>

#include "support/TempPrefix.h"

namespace testing_support {

bool BuildPeFixture(const std::string& nativeDir, const std::string& name, const std::string& resourceScript)
{
    std::string base = nativeDir + "/" + name;
    std::string command;
    if (resourceScript.empty()) {
        TempPrefix::WriteFile(base + ".s", ".text\nnop\n");
        command = "i686-w64-mingw32-as -o '" + base + ".o' '" + base + ".s'";
    } else {
        TempPrefix::WriteFile(base + ".rc", resourceScript);
        command = "i686-w64-mingw32-windres --preprocessor=cat -O coff -o '" + base + ".o' '" + base + ".rc'";
    }
    command += " && i686-w64-mingw32-ld --dll -e 0 -o '" + base + ".dll' '" + base + ".o'";
    bool built = std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
    std::remove((base + ".o").c_str());
    return built;
}

std::string VersionScript(int major, int minor, int build, int revision, const std::string& firstBlock,
                          const std::string& firstText, const std::string& secondBlock, const std::string& secondText)
{
    auto block = [](const std::string& id, const std::string& text) {
        return "    BLOCK \"" + id + "\"\n    BEGIN\n      VALUE \"FileVersion\", \"" + text + "\"\n    END\n";
    };
    auto pair = [](const std::string& id) {
        return "0x" + id.substr(0, 4) + ", 0x" + id.substr(4, 4);
    };
    std::string numbers = std::to_string(major) + "," + std::to_string(minor) + "," + std::to_string(build) + "," +
                          std::to_string(revision);
    std::string script = "1 VERSIONINFO\nFILEVERSION " + numbers + "\nPRODUCTVERSION " + numbers +
                         "\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n" + block(firstBlock, firstText);
    std::string translations = pair(firstBlock);
    if (!secondBlock.empty()) {
        script += block(secondBlock, secondText);
        translations += ", " + pair(secondBlock);
    }
    script += "  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " + translations + "\n  END\nEND\n";
    return script;
}

}  // namespace testing_support
