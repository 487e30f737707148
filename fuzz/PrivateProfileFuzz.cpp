// Fuzz target: private-profile (INI) files. The input is a file's text, then after "\n--\n" a
// section, a key and a value (cut at NULs) to write into it.
// Property: a value the writer takes reads back as written, and every key the file held under
// another name reads back as before; what the writer refuses leaves the file as it was.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/CodePage.h"
#include "platform/PrefixPaths.h"
#include "platform/PrivateProfile.h"

namespace {

const char16_t FileName[] = u"C:\\fuzz\\Profile.ini";

std::string NativeFile() { return platform::WinToNative("C:\\fuzz\\Profile.ini"); }

void WriteText(const std::string& text)
{
    std::ofstream out(NativeFile(), std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText()
{
    std::ifstream in(NativeFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string Read(const std::u16string& section, const std::u16string& key)
{
    static char16_t buffer[8192];
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"\uFFFF<none>", buffer, 8192, FileName);
    return std::u16string(buffer, n);
}

std::u16string Wide(const std::string& text) { return platform::Utf8ToUtf16(text.substr(0, text.find('\0'))); }

bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        // In memory where the machine has it (the writer syncs every file it writes), in a folder
        // named after this process. libFuzzer may end the process without running exit
        // handlers, so the folders of processes that are gone are removed here instead.
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, 18, "vexa-profile-fuzz-") == 0 && kill(std::atoi(name.c_str() + 18), 0) != 0)
                std::filesystem::remove_all(entry.path(), ignored);
        }
        static std::string folder = base + "/vexa-profile-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(folder, ignored);
        std::atexit([] { std::filesystem::remove_all(folder); });
        setenv("VEXA_PREFIX", folder.c_str(), 1);
        platform::MakeNativeDirs(platform::WinToNative("C:\\fuzz"));
        return true;
    }();
    (void)ready;
    std::vector<std::string> parts = fuzzing::SplitInput(data, size, "\n--\n");
    const std::string before = fuzzing::Part(parts, 0);
    const std::vector<std::string> fields = fuzzing::SplitInput(
        reinterpret_cast<const uint8_t*>(fuzzing::Part(parts, 1).data()), fuzzing::Part(parts, 1).size(), std::string(1, '\0'));
    const std::u16string section = Wide(fuzzing::Part(fields, 0));
    const std::u16string key = Wide(fuzzing::Part(fields, 1));
    const std::u16string value = Wide(fuzzing::Part(fields, 2));
    WriteText(before);

    // What the file gives for a few other names before the write.
    const std::u16string others[][2] = {{u"S", u"k"}, {section, u"k"}, {u"S", key}, {section, key + u"x"}};
    std::u16string earlier[4];
    for (int i = 0; i < 4; ++i)
        earlier[i] = Read(others[i][0], others[i][1]);

    if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), FileName)) {
        if (ReadText() != before)
            fuzzing::PropertyFailed();
        return 0;
    }
    if (Read(section, key) != value)
        fuzzing::PropertyFailed();
    for (int i = 0; i < 4; ++i) {
        if (SameName(others[i][0], section) && SameName(others[i][1], key))
            continue;
        if (Read(others[i][0], others[i][1]) != earlier[i])
            fuzzing::PropertyFailed();
    }
    return 0;
}
