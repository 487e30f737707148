// Named mutexes and file mappings of the simulated machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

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
    // Somebody else's live 4-byte object under the same name: a reader that needs byte 12 must
    // see from the size that it is not there.
    HANDLE other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, u"Short");
    ASSERT_NE(nullptr, other);
    HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Short");
    ASSERT_NE(nullptr, reader);
    void* view = MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(4u, platform::MappedViewSize(view));
    UnmapViewOfFile(view);
    CloseHandle(reader);
    CloseHandle(other);
}

// A file left by a process that ended without closing its mapping (a crash).
struct LeftoverCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class FileMappingLeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(FileMappingLeftoverTest, ALeftoverNamesNoObjectAndIsReplacedAtItsFullSize)
{
    TempPrefix prefix;
    const std::string path = platform::GetObjectsDir() + "/mapping_Port_Map";
    TempPrefix::WriteFile(path, GetParam().bytes);

    EXPECT_EQ(nullptr, OpenFileMappingW(FILE_MAP_READ, FALSE, u"Port_Map"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Port_Map");
    ASSERT_NE(nullptr, mapping);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "a new object, not the leftover";
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(64u, platform::MappedViewSize(view));
    EXPECT_EQ(std::string(64, '\0'), std::string(reinterpret_cast<char*>(view), 64)) << "none of the old bytes";
    view[12] = 0x42;

    // Another process opens the live object and reads what was written.
    EXPECT_EQ(0x42, InChild([] {
                  HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Port_Map");
                  if (reader == nullptr)
                      return 1;
                  auto* seen = static_cast<const unsigned char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
                  return seen != nullptr && platform::MappedViewSize(seen) == 64 ? static_cast<int>(seen[12]) : 2;
              }));
    // A second creator opens the live object instead of replacing it.
    HANDLE second = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Port_Map");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(second);

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    EXPECT_FALSE(TempPrefix::Exists(path)) << "the creator's close removes the name";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileMappingLeftoverTest,
                         ::testing::Values(LeftoverCase{"Empty", ""}, LeftoverCase{"Short", "abcd"},
                                           LeftoverCase{"FullSizeWithAStalePort", std::string(64, '\x07')}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) { return info.param.name; });

TEST(FileMappingTest, AnObjectOfAProcessThatDiedWithoutClosingItIsReplaced)
{
    TempPrefix prefix;
    // The child creates the object and ends without closing it, as a killed process would.
    ASSERT_EQ(0, InChild([] {
                  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Dead");
                  return mapping != nullptr ? 0 : 1;
              }));
    ASSERT_TRUE(TempPrefix::Exists(platform::GetObjectsDir() + "/mapping_Dead"));
    EXPECT_EQ(nullptr, OpenFileMappingW(FILE_MAP_READ, FALSE, u"Dead"));
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Dead");
    ASSERT_NE(nullptr, mapping);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(mapping);
    EXPECT_FALSE(TempPrefix::Exists(platform::GetObjectsDir() + "/mapping_Dead"));
}

TEST(FileMappingTest, ANameTakenAwayLetsTheNextCreatorMakeANewObjectWhileTheOldOneLivesOn)
{
    TempPrefix prefix;
    // A file still held by the ended process's last reference looks live: taking its name away
    // is what a caller that knows better does.
    HANDLE old = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Taken");
    ASSERT_NE(nullptr, old);
    auto* oldView = static_cast<unsigned char*>(MapViewOfFile(old, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(nullptr, oldView);
    oldView[12] = 1;
    EXPECT_TRUE(platform::RemoveMappingName(u"Taken"));
    EXPECT_TRUE(platform::RemoveMappingName(u"Taken")) << "no name is no failure";

    HANDLE fresh = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Taken");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "a new object";
    auto* freshView = static_cast<unsigned char*>(MapViewOfFile(fresh, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(nullptr, freshView);
    EXPECT_EQ(0, freshView[12]);
    EXPECT_EQ(1, oldView[12]) << "the old object's holders keep it";
    UnmapViewOfFile(oldView);
    CloseHandle(old);
    EXPECT_TRUE(TempPrefix::Exists(platform::GetObjectsDir() + "/mapping_Taken")) << "the old one leaves the new name";
    UnmapViewOfFile(freshView);
    CloseHandle(fresh);
    EXPECT_FALSE(TempPrefix::Exists(platform::GetObjectsDir() + "/mapping_Taken"));
}

}  // namespace
