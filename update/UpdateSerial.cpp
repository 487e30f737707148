#include "UpdateSerial.h"

#include <cstdio>

#include "UpdateText.h"
#include "platform/FileOperations.h"
#include "platform/PrefixPaths.h"

const char* const AcceptedSerialFileName = "update.serial";

uint64_t ReadAcceptedSerial(const std::string& dataDir)
{
    FILE* file = platform::OpenFileA(dataDir + AcceptedSerialFileName, "rb");
    if (file == nullptr)
        return 0;
    char text[32] = {0};
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string digits(text, n);
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r'))
        digits.pop_back();
    uint64_t serial = 0;
    return ParseSerial(digits, serial) ? serial : 0;
}

bool StoreAcceptedSerial(const std::string& dataDir, uint64_t serial)
{
    platform::MakeNativeDirs(platform::WinToNative(dataDir));
    std::string path = dataDir + AcceptedSerialFileName;
    std::string temporary = path + ".new";
    FILE* file = platform::OpenFileA(temporary, "wb");
    if (file == nullptr)
        return false;
    std::string text = std::to_string(serial) + "\n";
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    bool closed = std::fclose(file) == 0;
    if (!written || !closed || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
