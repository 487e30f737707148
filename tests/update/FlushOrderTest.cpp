// The order of the updater's file operations, recorded at its file layer: data reaches the disk
// before the name that makes it count, and the file that is replaced stays until its successor is
// in place and flushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "UpdateTestSupport.h"
#include "framework/CMD5.h"
#include "update/UpdateFileSystem.h"
#include "update/UpdateSerial.h"
#include "update/Upgrade.h"

using testing_support::TempPrefix;

namespace {

const std::string AppDir = "C:\\Vexa\\VexaKernel\\App\\";
const std::string Staging = AppDir + "bin\\";
const std::string Scratch = "C:\\Vexa\\VexaKernel\\Data\\upgrade\\";
const std::string DataDir = "C:\\Vexa\\VexaKernel\\Data\\";
const std::string ProgramDir = "C:\\prog\\";

// Records every operation (with the path it concerns) and does it for real.
class RecordingFiles : public UpdateFileSystem {
public:
    RecordingFiles() { SetUpdateFileSystem(this); }
    ~RecordingFiles() override { SetUpdateFileSystem(nullptr); }

    int CreateNew(const std::string& path, unsigned mode) override
    {
        int fd = UpdateFileSystem::CreateNew(path, mode);
        names_[fd] = path;
        Note("create " + path);
        return fd;
    }
    bool Write(int fd, const void* data, size_t size) override
    {
        if (ops.empty() || ops.back() != "write " + names_[fd])
            Note("write " + names_[fd]);
        return UpdateFileSystem::Write(fd, data, size);
    }
    bool Flush(int fd) override
    {
        Note("flush " + names_[fd]);
        return UpdateFileSystem::Flush(fd);
    }
    bool Close(int fd) override
    {
        Note("close " + names_[fd]);
        return UpdateFileSystem::Close(fd);
    }
    bool FlushFolder(const std::string& dir) override
    {
        Note("flushdir " + dir);
        return UpdateFileSystem::FlushFolder(dir);
    }
    bool Move(const std::string& from, const std::string& to) override
    {
        Note("move " + from + " > " + to);
        return UpdateFileSystem::Move(from, to);
    }
    bool Replace(const std::string& from, const std::string& to) override
    {
        Note("replace " + from + " > " + to);
        return UpdateFileSystem::Replace(from, to);
    }
    bool Link(const std::string& from, const std::string& to) override
    {
        Note("link " + from + " > " + to);
        return UpdateFileSystem::Link(from, to);
    }
    bool Delete(const std::string& path) override
    {
        Note("delete " + path);
        return UpdateFileSystem::Delete(path);
    }
    bool DeleteTree(const std::string& dir) override
    {
        Note("deletetree " + dir);
        return UpdateFileSystem::DeleteTree(dir);
    }

    // Position of an operation, or -1.
    int At(const std::string& op) const
    {
        auto found = std::find(ops.begin(), ops.end(), op);
        return found == ops.end() ? -1 : static_cast<int>(found - ops.begin());
    }
    std::string Dump() const
    {
        std::string text;
        for (const std::string& op : ops)
            text += op + "\n";
        return text;
    }

    std::vector<std::string> ops;

private:
    void Note(const std::string& op) { ops.push_back(op); }
    std::map<int, std::string> names_;
};

// Asserts that the listed operations all happened, in this order.
void ExpectInOrder(const RecordingFiles& files, const std::vector<std::string>& expected)
{
    int last = -1;
    for (const std::string& op : expected) {
        int at = files.At(op);
        EXPECT_GT(at, last) << op << "\n" << files.Dump();
        last = std::max(last, at);
    }
}

std::string Md5Of(const std::string& bytes)
{
    return framework::io::ToHexString(framework::io::GetMD5(bytes.data(), static_cast<int>(bytes.size())));
}

class FlushOrderTest : public update_testing::UpdateServerTest {};

TEST_F(FlushOrderTest, DownloadedPayloadIsOnTheDiskBeforeItsName)
{
    files->Set("/update/x.dll", "payload");
    RecordingFiles recorder;
    std::string remote;
    manager->FetchUpdateFile(remote, "x.dll", Staging);
    ExpectInOrder(recorder, {"create " + Staging + "x.dll.part", "write " + Staging + "x.dll.part",
                             "flush " + Staging + "x.dll.part", "close " + Staging + "x.dll.part",
                             "replace " + Staging + "x.dll.part > " + Staging + "x.dll", "flushdir " + Staging});
    EXPECT_EQ("payload", TempPrefix::ReadFile(prefix.Native(Staging + "x.dll")));
}

TEST_F(FlushOrderTest, ReplacementKeepsTheOldFileThenRenamesItsOwnCopyOverIt)
{
    platform::MakeNativeDirs(prefix.Native(ProgramDir));
    TempPrefix::WriteFile(prefix.Native(ProgramDir + "x.dll"), "old");
    TempPrefix::WriteFile(prefix.Native(Staging + "x.dll"), "new");
    auto record = std::make_shared<FileVerInfo>("x.dll", "", Md5Of("new"), "", false, false, false);
    record->needUpdate = true;
    RecordingFiles recorder;
    UpgradeFiles(FileVerInfoMap{{"x.dll", record}}, ProgramDir);
    const std::string target = ProgramDir + "x.dll";
    const std::string part = target + ".part";
    // A note that new files for the name are begun, and a second name of the old file, come
    // first; the new bytes go into a file the kernel created itself, reach the disk, and one
    // rename puts them at the target's name, whose folder is then flushed. At no instant is the
    // target's name empty.
    ExpectInOrder(recorder, {"create " + Scratch + "x.dll.new", "link " + target + " > " + Scratch + "x.dll.tmp",
                             "flushdir " + Scratch,
                             "create " + part, "write " + part, "flush " + part, "close " + part,
                             "replace " + part + " > " + target, "flushdir " + ProgramDir,
                             // the App copy: data, then name, then folder
                             "flush " + AppDir + "x.dll.part", "replace " + AppDir + "x.dll.part > " + AppDir + "x.dll",
                             "flushdir " + AppDir, "deletetree " + Scratch});
    for (const std::string& op : recorder.ops) {
        EXPECT_NE(0u, op.rfind("move ", 0)) << "nothing is moved: " << op;
        if (op.rfind("replace ", 0) == 0 || op.rfind("link ", 0) == 0) {
            EXPECT_EQ(std::string::npos, op.find(Staging + "x.dll >")) << "the staged file is never renamed: " << op;
        }
    }
    EXPECT_EQ("new", TempPrefix::ReadFile(prefix.Native(target)));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(Staging + "x.dll")));
}

TEST_F(FlushOrderTest, SerialStoreIsFlushedBeforeItsRename)
{
    RecordingFiles recorder;
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {5, std::string(64, 'a')}));
    ExpectInOrder(recorder, {"create " + DataDir + "update.serial.part", "write " + DataDir + "update.serial.part",
                             "flush " + DataDir + "update.serial.part", "close " + DataDir + "update.serial.part",
                             "replace " + DataDir + "update.serial.part > " + DataDir + "update.serial",
                             "flushdir " + DataDir});
}

}  // namespace
