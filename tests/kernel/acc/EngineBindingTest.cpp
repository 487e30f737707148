#include "kernel/acc/EngineBinding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "appfolders/AppFolders.h"
#include "framework/GetHttpFile.h"
#include "kernel/acc/CacheSizing.h"
#include "platform/FileMapping.h"
#include "platform/ModuleLoader.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "stub/TestEngineRecord.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

// Keeps a stand-in engine loaded so its record can be read after VodStop freed it.
class EngineRecord {
public:
    explicit EngineRecord(const char* name) : module_(LoadLibraryA(name))
    {
        auto proc = reinterpret_cast<TestEngineRecordProc>(GetProcAddress(module_, "test_engine_record"));
        record_ = proc != nullptr ? proc() : nullptr;
        if (record_ != nullptr)
            *record_ = TestEngineRecord();
    }
    ~EngineRecord()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    const TestEngineRecord* operator->() const { return record_; }
    bool loaded() const { return record_ != nullptr; }

private:
    HMODULE module_;
    TestEngineRecord* record_;
};

bool ThirtyOfHundredGiB(const std::string&, uint64_t* freeBytes, uint64_t* totalBytes)
{
    *freeBytes = 30 * CacheGiB;
    *totalBytes = 100 * CacheGiB;
    return true;
}

class EngineBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
        SetDiskSpaceQuery(ThirtyOfHundredGiB);
    }
    void TearDown() override { SetDiskSpaceQuery(nullptr); }
    TempPrefix prefix;
};

TEST_F(EngineBindingTest, MissingLibraryOrExportFailsWithoutCallingTheEngine)
{
    const char* libraries[] = {"TestEngineNoInit.dll", "TestEngineNoStart.dll", "TestEngineNoStop.dll",
                               "TestEngineNoTest.dll", "NoSuchEngine.dll"};
    for (const char* name : libraries) {
        SCOPED_TRACE(name);
        EngineRecord record(name);
        HMODULE module = reinterpret_cast<HMODULE>(1);
        KernelStopProc stop = nullptr;
        KernelTestProc test = nullptr;
        EXPECT_FALSE(VodStartLibrary(name, &module, &stop, &test));
        EXPECT_EQ(nullptr, module);
        EXPECT_EQ(nullptr, stop);
        EXPECT_EQ(nullptr, test);
        if (record.loaded()) {
            EXPECT_EQ(0, record->calls);
        }
    }
}

TEST_F(EngineBindingTest, StartPassesFoldersAndACacheSizeAboveFourGiBInTwoWords)
{
    EngineRecord record("TestEngineFull.dll");
    ASSERT_TRUE(record.loaded());
    HMODULE module = nullptr;
    KernelStopProc stop = nullptr;
    KernelTestProc test = nullptr;
    ASSERT_TRUE(VodStartLibrary("TestEngineFull.dll", &module, &stop, &test));
    EXPECT_EQ(std::string("is"), std::string(record->order, record->calls));
    EXPECT_EQ("C:\\Vexa\\VexaKernel\\", std::string(record->kernelDir));
    EXPECT_EQ(GetModuleDir(), std::string(record->appDir));
    EXPECT_EQ("C:\\Vexa\\VexaKernel\\Cache\\", std::string(record->cacheDir));
    EXPECT_EQ("C:\\Vexa\\VexaKernel\\Offline\\", std::string(record->offlineDir));
    EXPECT_TRUE(TempPrefix::Exists(prefix.Native("C:\\Vexa\\VexaKernel\\Cache\\")));
    // 30 GiB free of 100 GiB: 5 GiB, that is the words 1 GiB (low) and 1 (high).
    EXPECT_EQ(0x40000000u, record->cacheSizeLow);
    EXPECT_EQ(1u, record->cacheSizeHigh);
    EXPECT_EQ(0u, record->zeros);

    VodStop(module, stop, test);
    EXPECT_EQ(std::string("ispt"), std::string(record->order, record->calls));
}

TEST_F(EngineBindingTest, StopWithAMissingPieceCallsNothing)
{
    EngineRecord record("TestEngineFull.dll");
    HMODULE module = nullptr;
    KernelStopProc stop = nullptr;
    KernelTestProc test = nullptr;
    ASSERT_TRUE(VodStartLibrary("TestEngineFull.dll", &module, &stop, &test));
    VodStop(module, stop, nullptr);
    VodStop(nullptr, stop, test);
    EXPECT_EQ(std::string("is"), std::string(record->order, record->calls));
    VodStop(module, stop, test);
    EXPECT_EQ(std::string("ispt"), std::string(record->order, record->calls));
}

std::vector<std::string> EngineCalls()
{
    std::vector<std::string> lines;
    std::istringstream in(TempPrefix::ReadFile(platform::GetObjectsDir() + "/engine_calls"));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int AnnouncedPort()
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, EnginePortMappingName);
    if (mapping == nullptr)
        return 0;
    const unsigned char* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    int port = 0;
    if (view != nullptr && platform::MappedViewSize(view) >= EnginePortOffset + 2)
        port = view[EnginePortOffset] | (view[EnginePortOffset + 1] << 8);
    if (view != nullptr)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return port;
}

// The real binding with the engine stand-in: the folders and the two words of a 5 GiB cache
// reach kernel_init, the engine serves its cache folder, and VodStop stops it and runs its test.
TEST_F(EngineBindingTest, BindsTheEngineStandIn)
{
    TempPrefix::WriteFile(prefix.Native("C:\\Vexa\\VexaKernel\\Cache\\seg\\a.flv"), "FLV segment bytes");
    HMODULE module = nullptr;
    KernelStopProc stop = nullptr;
    KernelTestProc test = nullptr;
    ASSERT_TRUE(VodStart(&module, &stop, &test));
    std::vector<std::string> calls = EngineCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("init kernelDir=C:\\Vexa\\VexaKernel\\ appDir=" + GetModuleDir() +
                  " cacheDir=C:\\Vexa\\VexaKernel\\Cache\\ cacheSize=5368709120"
                  " offlineDir=C:\\Vexa\\VexaKernel\\Offline\\ zeros=0,0,0,0",
              calls[0]);
    int port = AnnouncedPort();
    ASSERT_NE(0, port);
    EXPECT_EQ("start port=" + std::to_string(port), calls[1]);

    boost::asio::io_service io;
    auto file = framework::GetHttpFile::Create(io);
    std::string body;
    boost::system::error_code result = boost::asio::error::fault;
    file->Start("http://127.0.0.1:" + std::to_string(port) + "/videos/seg/a.flv?source=vexa&vid=1&state=1&start=4",
                "", false, -1, -1, [&](framework::IOBuffer bytes, const boost::system::error_code& error) {
                    body = bytes.ToString();
                    result = error;
                });
    file->Stop();
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ("segment bytes", body);

    VodStop(module, stop, test);
    calls = EngineCalls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("stop", calls[2]);
    EXPECT_EQ("test", calls[3]);
}

}  // namespace
