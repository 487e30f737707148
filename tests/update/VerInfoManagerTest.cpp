#include "update/VerInfoManager.h"

#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "tools/LoopbackHttpServer.h"
#include "tools/UpdateSigning.h"
#include "update/HttpManager.h"
#include "update/UpdateSerial.h"
#include "framework/CMD5.h"
#include "update/ManifestSignature.h"

using test_peers::HttpAnswer;
using test_peers::HttpRequestRecord;
using test_peers::LoopbackHttpServer;
using testing_support::TempPrefix;
using update_testing::ScopedEnv;

namespace {

const char* const ConfigDir = "C:\\Vexa\\VexaKernel\\Config\\";
const char* const DataDir = "C:\\Vexa\\VexaKernel\\Data\\";

// An update server that publishes a manifest with its signature, and a status receiver.
class ManifestTest : public update_testing::UpdateServerTest {
protected:
    ManifestTest()
    {
        EXPECT_TRUE(GenerateSigningKey(pem, publicKey));
        env.Set("VEXA_UPDATE_PUBLIC_KEY", publicKey);
    }

    void Publish(const std::string& manifest, bool sign = true)
    {
        files->Set("/update/version.ini", manifest);
        files->Erase("/update/version.ini.sig");
        std::string signature;
        if (sign) {
            ASSERT_TRUE(SignManifest(pem, manifest, signature));
            files->Set("/update/version.ini.sig", signature + "\n");
        }
    }

    size_t PayloadRequests() const
    {
        size_t n = 0;
        for (const HttpRequestRecord& r : server.Requests())
            n += r.path.find("version.ini") == std::string::npos ? 1 : 0;
        return n;
    }

    std::string pem, publicKey;
};

const std::string OneEntry = "[0]\ncount=1\nchannel=update\nserial=5\n[1]\nfile=a.dll\nver=1.0.0.1\nmd5=0\n";

uint64_t StoredSerial(const std::string& channel = "update")
{
    AcceptedManifests accepted;
    std::string why;
    EXPECT_TRUE(ReadAcceptedManifests(DataDir, channel, accepted, why)) << why;
    return accepted.count(channel) != 0 ? accepted[channel].serial : 0;
}

TEST_F(ManifestTest, SignedManifestIsReadAndDeleted)
{
    Publish(OneEntry);
    VerInfoManager vm(manager);
    EXPECT_EQ("version.ini", vm.versionFileName);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    EXPECT_FALSE(vm.ManifestRefused());
    ASSERT_EQ(1u, vm.files.size());
    EXPECT_EQ("1.0.0.1", vm.files["a.dll"]->ver);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(std::string(ConfigDir) + "version.ini")));
    EXPECT_EQ(5u, StoredSerial());
}

struct RefusalCase {
    const char* name;
    enum {
        MissingSignature,
        WrongKey,
        NoKey,
        ChangedByte,
        OlderSerial,
        BadSerial,
        NoSerial,
        SameSerialOtherBytes,
        OtherChannel,
        NoChannel
    } kind;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ManifestRefusalTest : public ManifestTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ManifestRefusalTest, RefusedManifestChangesNothing)
{
    // A first, good cycle leaves a record that would be downloaded again in every cycle.
    Publish("[0]\ncount=1\nchannel=update\nserial=5\n[1]\nfile=a.dll\nver=,x\nmd5=0\n");
    VerInfoManager vm(manager);
    vm.Update();
    ASSERT_EQ(1u, vm.files.size());
    size_t payloadsBefore = PayloadRequests();
    ASSERT_EQ(1u, payloadsBefore);

    std::string next = "[0]\ncount=1\nchannel=update\nserial=6\n[1]\nfile=b.dll\nver=,x\nmd5=0\n";
    switch (GetParam().kind) {
    case RefusalCase::MissingSignature:
        Publish(next, false);
        break;
    case RefusalCase::WrongKey: {
        std::string otherPem, otherKey;
        ASSERT_TRUE(GenerateSigningKey(otherPem, otherKey));
        Publish(next);
        env.Set("VEXA_UPDATE_PUBLIC_KEY", otherKey);
        break;
    }
    case RefusalCase::NoKey:
        Publish(next);
        env.Set("VEXA_UPDATE_PUBLIC_KEY", "");
        break;
    case RefusalCase::ChangedByte: {
        Publish(next);
        std::string changed = next;
        changed[changed.find("b.dll")] = 'c';
        files->Set("/update/version.ini", changed);
        break;
    }
    case RefusalCase::OlderSerial:
        Publish("[0]\ncount=1\nchannel=update\nserial=4\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    case RefusalCase::BadSerial:
        Publish("[0]\ncount=1\nchannel=update\nserial=7x\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    case RefusalCase::NoSerial:
        Publish("[0]\ncount=1\nchannel=update\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    case RefusalCase::SameSerialOtherBytes:
        Publish("[0]\ncount=1\nchannel=update\nserial=5\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    case RefusalCase::OtherChannel:
        // A test channel's signed manifest with a high serial, served in production's place.
        Publish("[0]\ncount=1\nchannel=1test\nserial=900\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    case RefusalCase::NoChannel:
        Publish("[0]\ncount=1\nserial=6\n[1]\nfile=b.dll\nver=,x\nmd5=0\n");
        break;
    }
    vm.Update();
    EXPECT_TRUE(vm.ManifestRefused());
    EXPECT_EQ(1u, vm.files.size());
    EXPECT_EQ(0u, vm.files.count("b.dll"));
    EXPECT_EQ(payloadsBefore, PayloadRequests());  // nothing downloaded in the refused cycle
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(std::string(ConfigDir) + "version.ini")));
    EXPECT_EQ(5u, StoredSerial());
    AcceptedManifests all;
    std::string why;
    EXPECT_TRUE(ReadAcceptedManifests(DataDir, "update", all, why));
    EXPECT_EQ(1u, all.size());

    // Production is not locked out: its next manifest is taken.
    Publish("[0]\ncount=1\nchannel=update\nserial=6\n[1]\nfile=c.dll\nver=,x\nmd5=0\n");
    env.Set("VEXA_UPDATE_PUBLIC_KEY", publicKey);
    vm.Update();
    EXPECT_FALSE(vm.ManifestRefused());
    EXPECT_EQ(1u, vm.files.count("c.dll"));
    EXPECT_EQ(6u, StoredSerial());
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestRefusalTest,
                         ::testing::Values(RefusalCase{"MissingSignature", RefusalCase::MissingSignature},
                                           RefusalCase{"WrongKey", RefusalCase::WrongKey},
                                           RefusalCase{"NoKey", RefusalCase::NoKey},
                                           RefusalCase{"ChangedByte", RefusalCase::ChangedByte},
                                           RefusalCase{"OlderSerial", RefusalCase::OlderSerial},
                                           RefusalCase{"BadSerial", RefusalCase::BadSerial},
                                           RefusalCase{"NoSerial", RefusalCase::NoSerial},
                                           RefusalCase{"SameSerialOtherBytes", RefusalCase::SameSerialOtherBytes},
                                           RefusalCase{"OtherChannel", RefusalCase::OtherChannel},
                                           RefusalCase{"NoChannel", RefusalCase::NoChannel}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ManifestTest, SameManifestAgainIsTaken)
{
    Publish(OneEntry);
    VerInfoManager vm(manager);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());  // every cycle sees the same manifest until a new one
    EXPECT_FALSE(vm.ManifestRefused());
    EXPECT_EQ(5u, StoredSerial());
}

TEST_F(ManifestTest, ChannelsKeepTheirOwnSerials)
{
    // The channel answer chose another folder: its manifest is taken with its own serial, and
    // production's record is untouched.
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {5, std::string(64, 'a')}));
    auto test = std::make_shared<HttpManager>("");
    test->InitMemeber(server.BaseUrl() + "/1test/version.ini");
    std::string manifest = "[0]\ncount=0\nchannel=1test\nserial=900\n";
    std::string signature;
    ASSERT_TRUE(SignManifest(pem, manifest, signature));
    files->Set("/1test/version.ini", manifest);
    files->Set("/1test/version.ini.sig", signature);
    VerInfoManager vm(test);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    EXPECT_EQ(900u, StoredSerial("1test"));
    EXPECT_EQ(5u, StoredSerial("update"));
}

TEST_F(ManifestTest, EntryNamesAndCounts)
{
    Publish("[0]\ncount=8\nchannel=update\nserial=1\n[1]\nfile=D:\\x.dll\n[2]\nfile=\\x.dll\n[3]\nfile=..\\x.dll\n[4]\nfile=sub\\x.dll\n"
            "[5]\nfile=x..dll\nregocx=1\nnewcomer=2\nlianxu=1\n[6]\nfile=\n[7]\nfile=a\x01.dll\n[8]\nfile=x..dll\n"
            "regocx=0\n");
    VerInfoManager vm(manager);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    ASSERT_EQ(2u, vm.files.size());
    ASSERT_EQ(1u, vm.files.count("sub\\x.dll"));
    ASSERT_EQ(1u, vm.files.count("x..dll"));
    EXPECT_FALSE(vm.files["x..dll"]->regocx);  // the later section with the same name wins
    EXPECT_FALSE(vm.files["x..dll"]->newcomer);

    uint64_t serial = 2;
    for (const char* counts : {"count=0\n", "", "count=x\n"}) {
        std::string manifest =
            "[0]\n" + std::string(counts) + "channel=update\nserial=" + std::to_string(serial++) + "\n[1]\nfile=a.dll\n";
        SCOPED_TRACE(manifest);
        Publish(manifest);
        VerInfoManager empty(manager);
        EXPECT_EQ(0, empty.LoadRemoteVerInfoEX());
        EXPECT_TRUE(empty.files.empty());
    }
}

TEST_F(ManifestTest, HugeCountIsCapped)
{
    Publish("[0]\ncount=2147483647\nchannel=update\nserial=1\n[1]\nfile=a.dll\n");
    VerInfoManager vm(manager);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());  // ends: at most MaxManifestEntries sections are read
    EXPECT_EQ(1u, vm.files.size());
}

TEST_F(ManifestTest, NoManifestKeepsRecords)
{
    Publish(OneEntry);
    VerInfoManager vm(manager);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    files->Clear();
    EXPECT_EQ(-1, vm.LoadRemoteVerInfoEX());
    EXPECT_FALSE(vm.ManifestRefused());
    EXPECT_EQ(1u, vm.files.size());

    VerInfoManager noName(std::make_shared<HttpManager>(""));
    EXPECT_EQ("", noName.versionFileName);
    EXPECT_EQ(-1, noName.LoadRemoteVerInfoEX());
}

struct DigestSkipCase {
    const char* name;
    bool sha256;       // the entry names a sha256 (else an md5)
    bool localMatches; // the local file has that digest
};

void PrintTo(const DigestSkipCase& c, std::ostream* out) { *out << c.name; }

class DigestSkipTest : public ManifestTest, public ::testing::WithParamInterface<DigestSkipCase> {};

TEST_P(DigestSkipTest, LocalFileWithTheDigestIsNotDownloaded)
{
    const DigestSkipCase& c = GetParam();
    const std::string programDir = "C:\\prog\\";
    platform::MakeNativeDirs(prefix.Native(programDir));
    const std::string installed = "installed bytes";
    TempPrefix::WriteFile(prefix.Native(programDir + "a.dll"), installed);
    std::string named = c.localMatches ? installed : std::string("other bytes");
    // No version resource: the range from 0.0.0.0 marks the file by its version alone.
    std::string digest = c.sha256 ? "sha256=" + Sha256Hex(named) : "md5=" + framework::io::ToHexString(framework::io::GetMD5(named.data(), static_cast<int>(named.size())));
    Publish("[0]\ncount=1\nchannel=update\nserial=5\n[1]\nfile=a.dll\nver=0.0.0.0,1.0.0.0\nlianxu=1\n" + digest + "\n");
    files->Set("/update/a.dll", named);
    VerInfoManager vm(manager);
    vm.exeDir = programDir;
    ASSERT_EQ(0, vm.LoadRemoteVerInfoEX());
    vm.LoadLocalVerInfo();
    vm.DownloadUpdates();
    EXPECT_EQ(c.localMatches ? 0u : 1u, PayloadRequests());
    EXPECT_EQ(!c.localMatches, vm.files["a.dll"]->needUpdate);
    // The manifest's download is reported too.
    EXPECT_EQ(c.localMatches ? 1u : 2u, reports.Requests().size()) << "a skipped file is not reported";
}

INSTANTIATE_TEST_SUITE_P(Cases, DigestSkipTest,
                         ::testing::Values(DigestSkipCase{"Sha256Matches", true, true},
                                           DigestSkipCase{"Md5Matches", false, true},
                                           DigestSkipCase{"Sha256Differs", true, false},
                                           DigestSkipCase{"Md5Differs", false, false}),
                         [](const ::testing::TestParamInfo<DigestSkipCase>& info) { return info.param.name; });

TEST_F(ManifestTest, EarlierOneNumberRecordIsTheChannelsSerial)
{
    const std::string store = prefix.Native(std::string(DataDir) + "update.serial");
    TempPrefix::WriteFile(store, "7\n");
    Publish("[0]\ncount=0\nchannel=update\nserial=6\n");
    VerInfoManager vm(manager);
    EXPECT_EQ(-1, vm.LoadRemoteVerInfoEX());
    EXPECT_TRUE(vm.ManifestRefused()) << "an older serial than the earlier record";
    EXPECT_EQ("7\n", TempPrefix::ReadFile(store));

    const std::string same = "[0]\ncount=0\nchannel=update\nserial=7\n";
    Publish(same);
    EXPECT_EQ(0, vm.LoadRemoteVerInfoEX());
    EXPECT_EQ("7 " + Sha256Hex(same) + " update\n", TempPrefix::ReadFile(store)) << "written in the new form";
}

TEST_F(ManifestTest, UnreadableSerialRecordRefusesTheCycle)
{
    const std::string store = prefix.Native(std::string(DataDir) + "update.serial");
    TempPrefix::WriteFile(store, "5 " + std::string(64, 'a') + " 1test\nnot a record\n");
    Publish(OneEntry);
    VerInfoManager vm(manager);
    EXPECT_EQ(-1, vm.LoadRemoteVerInfoEX());
    EXPECT_TRUE(vm.ManifestRefused());
    EXPECT_TRUE(vm.files.empty());
    EXPECT_EQ("5 " + std::string(64, 'a') + " 1test\nnot a record\n", TempPrefix::ReadFile(store));
}

}  // namespace
