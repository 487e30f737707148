#include "update/Upgrade.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdateTestSupport.h"
#include "framework/CMD5.h"
#include "platform/FileAttributes.h"
#include "platform/DurableFiles.h"
#include "platform/FileOperations.h"
#include "platform/LastError.h"
#include "update/UpdateFileSystem.h"

using testing_support::TempPrefix;
using update_testing::ScopedEnv;

namespace {

const std::string AppDir = "C:\\Vexa\\VexaKernel\\App\\";
const std::string Staging = AppDir + "bin\\";
const std::string Scratch = "C:\\Vexa\\VexaKernel\\Data\\upgrade\\";
const std::string OtherProgramDir = "C:\\prog\\";

std::string Md5Of(const std::string& bytes)
{
    return framework::io::ToHexString(framework::io::GetMD5(bytes.data(), static_cast<int>(bytes.size())));
}

std::string Fixture(const char* name) { return TempPrefix::ReadFile(testing_support::BinDir() + "/lib" + name + ".so"); }

enum class Failure { None, LinkAside, KeepAside, Place };

// The real file layer, with the second name of the old file (and its copy), or the rename of the
// new file, failing.
class FailingFiles : public UpdateFileSystem {
public:
    explicit FailingFiles(Failure failure) : failure_(failure) { SetUpdateFileSystem(this); }
    ~FailingFiles() override { SetUpdateFileSystem(nullptr); }
    int CreateNew(const std::string& path, unsigned mode) override
    {
        if (failure_ == Failure::KeepAside && path.compare(0, Scratch.size(), Scratch) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        return UpdateFileSystem::CreateNew(path, mode);
    }
    bool Link(const std::string& from, const std::string& to) override
    {
        if (failure_ == Failure::LinkAside || failure_ == Failure::KeepAside) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return UpdateFileSystem::Link(from, to);
    }
    bool Replace(const std::string& from, const std::string& to) override
    {
        if (failure_ == Failure::Place) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return UpdateFileSystem::Replace(from, to);
    }

private:
    Failure failure_;
};

struct UpgradeCase {
    const char* name;
    bool needUpdate;
    bool staged;
    bool digestMatches;
    bool targetExists;
    Failure failure;
    bool programIsApp;
    bool regocx;
    const char* expectedTarget;  // "new", "old" or null (missing)
    bool stagedLeft;
    bool scratchLeft;
    int registrations;
};

void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.name; }

class UpgradeTableTest : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(UpgradeTableTest, ReplacesOnlyVerifiedFilesAndNeverLosesOne)
{
    const UpgradeCase& c = GetParam();
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    ScopedEnv env;
    std::string registerLog = prefix.dir() + "/registered.txt";
    env.Set("VEXA_TEST_REGISTER_LOG", registerLog);

    const std::string file = "ctl.dll";
    const std::string newBytes = Fixture("RegOk");
    const std::string oldBytes = "old program";
    const std::string programDir = c.programIsApp ? AppDir : OtherProgramDir;
    platform::MakeNativeDirs(prefix.Native(programDir));
    if (c.targetExists)
        TempPrefix::WriteFile(prefix.Native(programDir + file), oldBytes);
    if (c.staged)
        TempPrefix::WriteFile(prefix.Native(Staging + file), newBytes);

    auto record = std::make_shared<FileVerInfo>(file, "", c.digestMatches ? Md5Of(newBytes) : Md5Of("other"), "",
                                                false, c.regocx, false);
    record->needUpdate = c.needUpdate;
    FileVerInfoMap files{{file, record}};

    const std::string target = programDir + file;
    {
        FailingFiles failing(c.failure);
        UpgradeFiles(files, programDir);
    }

    std::string targetNative = prefix.Native(target);
    if (c.expectedTarget == nullptr) {
        EXPECT_FALSE(TempPrefix::Exists(targetNative));
    } else {
        EXPECT_EQ(std::string(c.expectedTarget) == "new" ? newBytes : oldBytes, TempPrefix::ReadFile(targetNative));
        EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(target.c_str()));
    }
    EXPECT_EQ(c.stagedLeft, TempPrefix::Exists(prefix.Native(Staging + file)));
    EXPECT_EQ(c.scratchLeft, TempPrefix::Exists(prefix.Native(Scratch)));
    if (!c.programIsApp && c.expectedTarget != nullptr) {
        EXPECT_EQ(TempPrefix::ReadFile(targetNative), TempPrefix::ReadFile(prefix.Native(AppDir + file)));
    }
    std::string registered = TempPrefix::Exists(registerLog) ? TempPrefix::ReadFile(registerLog) : "";
    std::string expectedLines;
    for (int i = 0; i < c.registrations; ++i)
        expectedLines += "0\n";
    EXPECT_EQ(expectedLines, registered);

}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeTableTest,
    ::testing::Values(
        // name, need, staged, match, target, failure, program=app, regocx -> target, staged left, scratch left, registrations
        UpgradeCase{"ReplacesExisting", true, true, true, true, Failure::None, true, false, "new", false, false, 0},
        UpgradeCase{"PlacesNewcomer", true, true, true, false, Failure::None, true, false, "new", false, false, 0},
        UpgradeCase{"DigestMismatch", true, true, false, true, Failure::None, true, false, "old", false, false, 0},
        UpgradeCase{"NoStagedFile", true, false, true, true, Failure::None, true, false, "old", false, false, 0},
        UpgradeCase{"NotNeeded", false, true, true, true, Failure::None, true, false, "old", true, false, 0},
        UpgradeCase{"NoSecondNameOldFileCopiedAside", true, true, true, true, Failure::LinkAside, true, false, "new",
                    false, false, 0},
        UpgradeCase{"KeepAsideFailsNothingReplaced", true, true, true, true, Failure::KeepAside, true, false, "old",
                    false, false, 0},
        UpgradeCase{"PlaceFailsOldStays", true, true, true, true, Failure::Place, true, false, "old", false, false, 0},
        UpgradeCase{"RegistersReplacedControl", true, true, true, true, Failure::None, true, true, "new", false, false,
                    1},
        UpgradeCase{"OldTextIsNoControl", false, false, true, true, Failure::None, true, true, "old", false, false, 0},
        UpgradeCase{"CopiedToAppFolder", true, true, true, true, Failure::None, false, false, "new", false, false, 0},
        UpgradeCase{"RegisteredFromAppCopy", true, true, true, false, Failure::None, false, true, "new", false, false,
                    1}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return info.param.name; });

TEST(UpgradeTest, UnchangedControlIsRegisteredInEveryRun)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    ScopedEnv env;
    std::string registerLog = prefix.dir() + "/registered.txt";
    env.Set("VEXA_TEST_REGISTER_LOG", registerLog);
    TempPrefix::WriteFile(prefix.Native(AppDir + "ctl.dll"), Fixture("RegOk"));
    auto record = std::make_shared<FileVerInfo>("ctl.dll", "", Md5Of(Fixture("RegOk")), "", false, true, false);
    FileVerInfoMap files{{"ctl.dll", record}};
    UpgradeFiles(files, AppDir);
    UpgradeFiles(files, AppDir);
    EXPECT_EQ("0\n0\n", TempPrefix::ReadFile(registerLog));
}

TEST(UpgradeTest, LinkedStagedFileIsNeverInstalled)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string bytes = "payload";
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\x.dll"), bytes);
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside\\x.dll").c_str(), prefix.Native(Staging + "x.dll").c_str()));
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\sub\\y.dll"), bytes);
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside\\sub").c_str(), prefix.Native(Staging + "sub").c_str()));

    auto x = std::make_shared<FileVerInfo>("x.dll", "", Md5Of(bytes), "", false, false, false);
    auto y = std::make_shared<FileVerInfo>("sub\\y.dll", "", Md5Of(bytes), "", false, false, false);
    x->needUpdate = y->needUpdate = true;
    UpgradeFiles(FileVerInfoMap{{"x.dll", x}, {"sub\\y.dll", y}}, AppDir);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(AppDir + "x.dll")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(AppDir + "sub\\y.dll")));
    EXPECT_EQ(bytes, TempPrefix::ReadFile(prefix.Native("C:\\outside\\x.dll")));
    EXPECT_EQ(bytes, TempPrefix::ReadFile(prefix.Native("C:\\outside\\sub\\y.dll")));
}

TEST(UpgradeTest, SubFolderFilesAreReplacedInPlace)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    TempPrefix::WriteFile(prefix.Native(AppDir + "sub\\x.dll"), "old");
    TempPrefix::WriteFile(prefix.Native(Staging + "sub\\x.dll"), "new");
    auto x = std::make_shared<FileVerInfo>("sub\\x.dll", "", Md5Of("new"), "", false, false, false);
    x->needUpdate = true;
    UpgradeFiles(FileVerInfoMap{{"sub\\x.dll", x}}, AppDir);
    EXPECT_EQ("new", TempPrefix::ReadFile(prefix.Native(AppDir + "sub\\x.dll")));
}

unsigned ModeOf(const std::string& native)
{
    struct stat info;
    return lstat(native.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

TEST(ModeForNewFileTest, ProgramsAndLibrariesAreExecutable)
{
    struct {
        const char* name;
        std::string head;
        unsigned mode;
    } cases[] = {{"Elf", std::string("\x7f" "ELF", 4), 0755}, {"PeImage", "MZ\x90", 0755}, {"Script", "#!/b", 0755},
                 {"Text", "[0]\n", 0644},                  {"Empty", "", 0644},       {"ShortElf", "\x7f" "E", 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mode, ModeForNewFile(c.head.data(), c.head.size()));
    }
}

struct ModeCase {
    const char* name;
    unsigned targetMode;  // 0: no file to replace
    unsigned appMode;     // 0: no copy in the application folder yet
    bool program;         // the new file is a program (an ELF image)
    unsigned expectedTarget;
    unsigned expectedApp;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class UpgradeModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(UpgradeModeTest, ReplacedFileKeepsItsMode)
{
    const ModeCase& c = GetParam();
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string newBytes = c.program ? TempPrefix::ReadFile(testing_support::BinDir() + "/VexaKernel").substr(0, 4096)
                                           : std::string("data");
    platform::MakeNativeDirs(prefix.Native(OtherProgramDir));
    const std::string target = prefix.Native(OtherProgramDir + "f");
    const std::string app = prefix.Native(AppDir + "f");
    if (c.targetMode != 0) {
        TempPrefix::WriteFile(target, "old");
        ASSERT_EQ(0, chmod(target.c_str(), c.targetMode));
    }
    if (c.appMode != 0) {
        TempPrefix::WriteFile(app, "old");
        ASSERT_EQ(0, chmod(app.c_str(), c.appMode));
    }
    TempPrefix::WriteFile(prefix.Native(Staging + "f"), newBytes);
    auto record = std::make_shared<FileVerInfo>("f", "", Md5Of(newBytes), "", false, false, false);
    record->needUpdate = true;
    UpgradeFiles(FileVerInfoMap{{"f", record}}, OtherProgramDir);
    EXPECT_EQ(newBytes, TempPrefix::ReadFile(target));
    EXPECT_EQ(newBytes, TempPrefix::ReadFile(app));
    EXPECT_EQ(c.expectedTarget, ModeOf(target));
    EXPECT_EQ(c.expectedApp, ModeOf(app));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeModeTest,
                         ::testing::Values(ModeCase{"ProgramKeepsExecutable", 0755, 0755, true, 0755, 0755},
                                           ModeCase{"PrivateModeKept", 0700, 0600, true, 0700, 0600},
                                           ModeCase{"DataModeKept", 0640, 0644, false, 0640, 0644},
                                           ModeCase{"NewProgramIsExecutable", 0, 0, true, 0755, 0755},
                                           ModeCase{"NewDataIsNot", 0, 0, false, 0644, 0644},
                                           ModeCase{"AppCopyKeepsItsOwnMode", 0755, 0750, true, 0755, 0750}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Controls are registered only from the signed bytes the updater put in place, never through a link.
class ControlLinkTest : public ::testing::Test {
protected:
    ControlLinkTest()
    {
        update_testing::InstallKernel(prefix);
        env.Set("VEXA_TEST_REGISTER_LOG", registerLog);
        // An outside library that says so when it runs: its DllRegisterServer writes "1".
        TempPrefix::WriteFile(outside, Fixture("RegFails"));
        platform::MakeNativeDirs(prefix.Native(OtherProgramDir));
    }
    std::string Registered() const
    {
        return TempPrefix::Exists(registerLog) ? TempPrefix::ReadFile(registerLog) : std::string();
    }

    TempPrefix prefix;
    ScopedEnv env;
    std::string registerLog = prefix.dir() + "/registered.txt";
    std::string outside = prefix.Native("C:\\outside\\evil.dll");
    std::string control = Fixture("RegOk");
};

TEST_F(ControlLinkTest, LinkAtTheApplicationCopyIsReplacedNotLoaded)
{
    TempPrefix::WriteFile(prefix.Native(OtherProgramDir + "ctl.dll"), control);
    ASSERT_EQ(0, symlink(outside.c_str(), prefix.Native(AppDir + "ctl.dll").c_str()));
    auto record = std::make_shared<FileVerInfo>("ctl.dll", "", Md5Of(control), "", false, true, false);
    UpgradeFiles(FileVerInfoMap{{"ctl.dll", record}}, OtherProgramDir);
    EXPECT_EQ("0\n", Registered());  // the genuine copy, not the outside library
    EXPECT_EQ(Fixture("RegFails"), TempPrefix::ReadFile(outside));
    struct stat info;
    ASSERT_EQ(0, lstat(prefix.Native(AppDir + "ctl.dll").c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(control, TempPrefix::ReadFile(prefix.Native(AppDir + "ctl.dll")));
}

TEST_F(ControlLinkTest, LinkAtTheControlInTheProgramFolderIsNotLoaded)
{
    ASSERT_EQ(0, symlink(outside.c_str(), prefix.Native(AppDir + "ctl.dll").c_str()));
    // Even when the outside library is exactly the signed one, a link is never followed.
    for (const std::string& digest : {Md5Of(control), Md5Of(Fixture("RegFails"))}) {
        auto record = std::make_shared<FileVerInfo>("ctl.dll", "", digest, "", false, true, false);
        UpgradeFiles(FileVerInfoMap{{"ctl.dll", record}}, AppDir);
    }
    EXPECT_EQ("", Registered());
    EXPECT_EQ(Fixture("RegFails"), TempPrefix::ReadFile(outside));
}

TEST_F(ControlLinkTest, OnlyTheSignedBytesAreRegistered)
{
    TempPrefix::WriteFile(prefix.Native(AppDir + "ctl.dll"), Fixture("RegFails"));
    struct {
        const char* name;
        std::string md5;
        std::string sha256;
    } cases[] = {{"OtherDigest", Md5Of(control), ""}, {"NoDigest", "", ""}, {"OtherSha256", Md5Of(Fixture("RegFails")), std::string(64, '0')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<FileVerInfo>("ctl.dll", "", c.md5, "", false, true, false, c.sha256);
        UpgradeFiles(FileVerInfoMap{{"ctl.dll", record}}, AppDir);
        EXPECT_EQ("", Registered());
    }
}

TEST(CopyFileTest, PlantedPartLinkIsNotWrittenThrough)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\c\\src.dat"), "source");
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\victim.txt"), "keep");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside\\victim.txt").c_str(), prefix.Native("C:\\c\\dest.dat.part").c_str()));
    EXPECT_TRUE(copyFile("C:\\c\\dest.dat", "C:\\c\\src.dat"));
    EXPECT_EQ("keep", TempPrefix::ReadFile(prefix.Native("C:\\outside\\victim.txt")));
    EXPECT_EQ("source", TempPrefix::ReadFile(prefix.Native("C:\\c\\dest.dat")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\c\\dest.dat.part")));

    // A source that is a link is not copied.
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside\\victim.txt").c_str(), prefix.Native("C:\\c\\link.dat").c_str()));
    EXPECT_FALSE(copyFile("C:\\c\\copy.dat", "C:\\c\\link.dat"));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\c\\copy.dat")));
}

TEST(RegisterControlTest, ResultFollowsTheEntryPoint)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\ctl");
    struct {
        const char* name;
        std::string bytes;
        bool expected;
    } cases[] = {{"ok.dll", Fixture("RegOk"), true},
                 {"fails.dll", Fixture("RegFails"), false},
                 {"missing.dll", Fixture("RegMissing"), false},
                 {"text.dll", "not a library", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempPrefix::WriteFile(dir + "/" + c.name, c.bytes);
        EXPECT_EQ(c.expected, RegisterControl(std::string("C:\\ctl\\") + c.name));
    }
    EXPECT_FALSE(RegisterControl("C:\\ctl\\absent.dll"));
}

TEST(CopyFileTest, CopiesExactlyAndReportsFailures)
{
    TempPrefix prefix;
    std::string binary("a\r\nb\0\xff\x1a", 7);
    TempPrefix::WriteFile(prefix.Native("C:\\c\\bin.dat"), binary);
    TempPrefix::WriteFile(prefix.Native("C:\\c\\empty.dat"), "");
    TempPrefix::WriteFile(prefix.Native("C:\\c\\dest.dat"), "previous");

    EXPECT_TRUE(copyFile("C:\\c\\dest.dat", "C:\\c\\bin.dat"));
    EXPECT_EQ(binary, TempPrefix::ReadFile(prefix.Native("C:\\c\\dest.dat")));
    EXPECT_TRUE(copyFile("C:\\c\\empty.copy", "C:\\c\\empty.dat"));
    EXPECT_EQ("", TempPrefix::ReadFile(prefix.Native("C:\\c\\empty.copy")));
    EXPECT_FALSE(copyFile("C:\\c\\x.copy", "C:\\c\\absent.dat"));
    EXPECT_FALSE(copyFile("C:\\nofolder\\x.copy", "C:\\c\\bin.dat"));

    ASSERT_TRUE(SetFileAttributesA("C:\\c\\dest.dat", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(copyFile("C:\\c\\dest.dat", "C:\\c\\empty.dat"));
    EXPECT_EQ(binary, TempPrefix::ReadFile(prefix.Native("C:\\c\\dest.dat")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\c\\dest.dat.part")));
}

TEST(DeleteFolderTest, RemovesEverything)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\d\\a\\b.txt"), "x");
    ASSERT_TRUE(SetFileAttributesA("C:\\d\\a\\b.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(DeleteFolder("C:\\d\\"));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\d")));
    EXPECT_FALSE(DeleteFolder("C:\\d\\"));
}

}  // namespace

namespace {

struct RecoveryCase {
    const char* name;
    const char* file;
    const char* target;  // what the name holds after the cut, or null
    bool partLeft;       // the unfinished new file beside it
    const char* expected;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

class RecoveryTest : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryTest, ProgramIsTheOldOrTheNewFileAndNothingIsLeftAside)
{
    const RecoveryCase& c = GetParam();
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string programDir = OtherProgramDir;
    const std::string file = c.file;
    platform::MakeNativeDirs(prefix.Native(programDir + "sub\\"));
    platform::MakeNativeDirs(prefix.Native(Scratch + "sub\\"));
    const std::string target = prefix.Native(programDir + file);
    const std::string aside = prefix.Native(Scratch + file + ".tmp");
    TempPrefix::WriteFile(aside, "old");
    chmod(aside.c_str(), 0755);
    if (c.target != nullptr) {
        TempPrefix::WriteFile(target, c.target);
        chmod(target.c_str(), 0755);
    }
    if (c.partLeft)
        TempPrefix::WriteFile(target + ".part", "ne");

    RecoverInterruptedReplacement(programDir);

    EXPECT_EQ(c.expected, TempPrefix::ReadFile(target));
    struct stat info;
    ASSERT_EQ(0, stat(target.c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 07777);
    EXPECT_FALSE(TempPrefix::Exists(target + ".part"));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(Scratch)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryTest,
    ::testing::Values(RecoveryCase{"CutBeforeTheRename", "x.dll", "old", true, "old"},
                      RecoveryCase{"CutAfterTheRename", "x.dll", "new", false, "new"},
                      RecoveryCase{"SubFolderFile", "sub\\x.dll", "new", true, "new"},
                      RecoveryCase{"EarlierTwoStepReplacementCutBetween", "x.dll", nullptr, false, "old"}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return info.param.name; });

}  // namespace

namespace {

TEST(RecoveryLeftoversTest, EveryLeftoverOfACutCycleIsSettledAndNothingElse)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string programDir = OtherProgramDir;
    platform::MakeNativeDirs(prefix.Native(programDir));
    platform::MakeNativeDirs(prefix.Native(Scratch));
    // A cycle cut after the new x.dll took its name: the download is still staged, the App copy
    // was being written, and the note says new files for x.dll were begun.
    TempPrefix::WriteFile(prefix.Native(programDir + "x.dll"), "new");
    TempPrefix::WriteFile(prefix.Native(Staging + "x.dll"), std::string(1 << 20, 'n'));
    TempPrefix::WriteFile(prefix.Native(Staging + "sub\\y.dll.part"), "cut download");
    TempPrefix::WriteFile(prefix.Native(AppDir + "x.dll.part"), "ne");
    TempPrefix::WriteFile(prefix.Native(programDir + "x.dll.part"), "ne");
    TempPrefix::WriteFile(prefix.Native(Scratch + "x.dll.new"), "");
    // Planted where kept-aside files would be, with no file at their targets' names.
    const std::string outside = prefix.dir() + "/outside.txt";
    TempPrefix::WriteFile(outside, "someone else's");
    ASSERT_EQ(0, symlink(outside.c_str(), prefix.Native(Scratch + "soft.dll.tmp").c_str()));
    ASSERT_EQ(0, link(outside.c_str(), prefix.Native(Scratch + "hard.dll.tmp").c_str()));
    // Files of the user's that only look like ours.
    TempPrefix::WriteFile(prefix.Native(programDir + "notes.part"), "mine");
    TempPrefix::WriteFile(prefix.Native(AppDir + "other.dll.part"), "mine");

    RecoverInterruptedReplacement(programDir);

    EXPECT_EQ("new", TempPrefix::ReadFile(prefix.Native(programDir + "x.dll")));
    for (const std::string& left : {Staging + "x.dll", Staging + "sub", AppDir + "x.dll.part",
                                    programDir + "x.dll.part", Scratch, programDir + "soft.dll",
                                    programDir + "hard.dll"})
        EXPECT_FALSE(TempPrefix::Exists(prefix.Native(left))) << left;
    struct stat info;
    EXPECT_NE(0, lstat(prefix.Native(programDir + "soft.dll").c_str(), &info)) << "a dangling link was restored";
    EXPECT_TRUE(platform::IsRealFolder(Staging)) << "the staging folder itself stays";
    EXPECT_EQ("someone else's", TempPrefix::ReadFile(outside));
    EXPECT_EQ("mine", TempPrefix::ReadFile(prefix.Native(programDir + "notes.part")));
    EXPECT_EQ("mine", TempPrefix::ReadFile(prefix.Native(AppDir + "other.dll.part")));
}

}  // namespace
