#include "platform/ModuleLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/LastError.h"
#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

namespace {

TEST(ModuleLoaderTest, BareDllNameLoadsTheLibraryFromTheProgramFolder)
{
    HMODULE module = LoadLibraryA("VexaKernelX.dll");
    ASSERT_NE(nullptr, module) << platform::LastLoadError();
    EXPECT_NE(nullptr, GetProcAddress(module, "kernel_init"));
    EXPECT_EQ(nullptr, GetProcAddress(module, "no_such_export"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    // Only the system's entry points are exported.
    EXPECT_EQ(nullptr, GetProcAddress(module, "RecordCall"));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoaderTest, PathLoadsThatFileAndMissingModulesFail)
{
    std::string win = platform::NativeToWin(testing_support::BinDir() + "/libVexaKernelX.so");
    HMODULE module = LoadLibraryA(win.c_str());
    ASSERT_NE(nullptr, module);
    FreeLibrary(module);
    EXPECT_EQ(nullptr, LoadLibraryA("NoSuchEngine.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    // A bare name never reaches the system's search path.
    EXPECT_EQ(nullptr, LoadLibraryA("c.dll"));
}

TEST(ModuleLoaderTest, LoadedModuleIsKnownByTheFileItMaps)
{
    const std::string engine = testing_support::BinDir() + "/libVexaKernelX.so";
    const std::string other = "/proc/self/exe";
    int engineFd = open(engine.c_str(), O_RDONLY | O_CLOEXEC);
    int otherFd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(engineFd, 0);
    ASSERT_GE(otherFd, 0);
    const std::string engineWin = platform::NativeToWin(engine);
    HMODULE module = LoadLibraryA(engineWin.c_str());
    ASSERT_NE(nullptr, module);
    EXPECT_TRUE(platform::ModuleIsOpenFile(module, engineFd));
    // A replacement of a file the process runs takes effect at its next start.
    EXPECT_TRUE(platform::IsFileMapped(engineWin));
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    EXPECT_TRUE(platform::IsFileMapped(platform::NativeToWin(std::string(self, static_cast<size_t>(length)))));
    testing_support::TempDir temp;
    testing_support::TempPrefix::WriteFile(temp.dir() + "/plain.so", "never loaded");
    EXPECT_FALSE(platform::IsFileMapped(platform::NativeToWin(temp.dir() + "/plain.so")));
    EXPECT_FALSE(platform::ModuleIsOpenFile(module, otherFd)) << "another file is not the module";
    EXPECT_FALSE(platform::ModuleIsOpenFile(nullptr, engineFd));
    FreeLibrary(module);
    close(engineFd);
    close(otherFd);
}

TEST(ModuleLoaderTest, ProgramFileNameIsAWindowsPathCutToTheBuffer)
{
    char full[4096];
    DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
    ASSERT_GT(length, 3u);
    EXPECT_EQ(std::string("Z:\\"), std::string(full, 3));
    EXPECT_EQ(platform::NativeToWin(platform::GetProgramFolderNative()),
              std::string(full).substr(0, std::string(full).rfind('\\')));
    char small[8];
    EXPECT_EQ(8u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(7u, std::strlen(small));
    EXPECT_EQ(std::string(full, 7), small);
}

}  // namespace
