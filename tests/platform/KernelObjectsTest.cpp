// Named mutexes and file mappings of the simulated machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/FileMapping.h"
#include "platform/LastError.h"
#include "platform/NamedMutex.h"
#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

// Runs body in a child process and returns its exit code.
template <typename Body>
int InChild(Body body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NamedMutexTest, SecondHolderSeesAlreadyExistsAcrossProcesses)
{
    TempPrefix prefix;
    HANDLE first = CreateMutexA(nullptr, FALSE, "Test-Mutex");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());

    int childSaw = InChild([] {
        HANDLE second = CreateMutexA(nullptr, FALSE, "Test-Mutex");
        return second != nullptr && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    });
    EXPECT_EQ(1, childSaw);

    CloseHandle(first);
    int afterClose = InChild([] {
        HANDLE again = CreateMutexA(nullptr, FALSE, "Test-Mutex");
        return again != nullptr && GetLastError() == ERROR_SUCCESS ? 1 : 0;
    });
    EXPECT_EQ(1, afterClose);
}

TEST(NamedMutexTest, DifferentPrefixesDoNotShareANameAndNamesStayInTheObjectsFolder)
{
    HANDLE first = nullptr;
    {
        TempPrefix one;
        first = CreateMutexA(nullptr, FALSE, "..\\..\\escape/x");
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(ERROR_SUCCESS, GetLastError());
        EXPECT_FALSE(TempPrefix::Exists(one.dir() + "/escape"));
        TempPrefix two;
        HANDLE other = CreateMutexA(nullptr, FALSE, "..\\..\\escape/x");
        EXPECT_EQ(ERROR_SUCCESS, GetLastError());
        CloseHandle(other);
    }
    CloseHandle(first);
}

TEST(FileMappingTest, ReaderSeesWhatTheCreatorWroteAndChecksTheSize)
{
    TempPrefix prefix;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, u"Port_Map");
    ASSERT_NE(nullptr, mapping);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(16u, platform::MappedViewSize(view));
    view[12] = 0x34;
    view[13] = 0x12;

    HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Port_Map");
    ASSERT_NE(nullptr, reader);
    auto* seen = static_cast<const unsigned char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, seen);
    EXPECT_EQ(16u, platform::MappedViewSize(seen));
    EXPECT_EQ(0x1234, seen[12] | (seen[13] << 8));
    // A view larger than the object is refused, and a read-only handle cannot map for writing.
    EXPECT_EQ(nullptr, MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 17));
    EXPECT_EQ(nullptr, MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0));
    EXPECT_EQ(0u, platform::MappedViewSize(seen + 1));

    UnmapViewOfFile(seen);
    CloseHandle(reader);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    // Once its creator has closed it, the name is gone.
    EXPECT_EQ(nullptr, OpenFileMappingW(FILE_MAP_READ, FALSE, u"Port_Map"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(FileMappingTest, ShortObjectCannotBeReadPastItsEnd)
{
    TempPrefix prefix;
    // Somebody else's 4-byte object under the same name: a reader that needs byte 12 must see
    // from the size that it is not there.
    TempPrefix::WriteFile(platform::GetObjectsDir() + "/mapping_Short", "abcd");
    HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Short");
    ASSERT_NE(nullptr, reader);
    void* view = MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(4u, platform::MappedViewSize(view));
    UnmapViewOfFile(view);
    CloseHandle(reader);
}

}  // namespace
