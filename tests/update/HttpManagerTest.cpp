#include "update/HttpManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <unistd.h>

#include "UpdateTestSupport.h"
#include "platform/FileAttributes.h"
#include "tools/LoopbackHttpServer.h"
#include "update/UpdateSettings.h"

using test_peers::HttpAnswer;
using test_peers::HttpRequestRecord;
using test_peers::LoopbackHttpServer;
using testing_support::TempPrefix;
using update_testing::ScopedEnv;

namespace {

// A port that nothing listens on: taken from a server that has stopped.
int ClosedPort()
{
    LoopbackHttpServer server([](const HttpRequestRecord&) { return HttpAnswer{}; });
    int port = server.Port();
    server.Stop();
    return port;
}

struct TypeCase {
    const char* name;
    HttpAnswer answer;
    bool refused;
    const char* expectedUrl;  // after the server base; null: the agent learnt no URL
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class UpdateTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(UpdateTypeTest, AnswerChoosesTheManifestFolder)
{
    const TypeCase& c = GetParam();
    LoopbackHttpServer server([&c](const HttpRequestRecord&) { return c.answer; });
    std::string typeUrl = c.refused ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/netype"
                                    : server.BaseUrl() + "/netype";
    ScopedEnv env;
    env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", typeUrl);
    env.Set("VEXA_UPDATE_TYPE_URL_INTERNAL", "http://127.0.0.1:1/never");
    env.Set("VEXA_UPDATE_SERVER_BASE", "http://127.0.0.1:8888/");

    auto manager = std::make_shared<HttpManager>("");
    manager->GetUpdateType();

    if (c.expectedUrl == nullptr) {
        EXPECT_EQ("", manager->VersionUrl());
        EXPECT_EQ("", manager->VersionPath());
        EXPECT_EQ("", manager->GetBasePath());
    } else {
        EXPECT_EQ(std::string("http://127.0.0.1:8888/") + c.expectedUrl, manager->VersionUrl());
        EXPECT_EQ(std::string("/") + c.expectedUrl, manager->VersionPath());
        EXPECT_EQ(8888, manager->Port());
    }
    if (!c.refused) {
        std::vector<HttpRequestRecord> requests = server.Requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ("/netype", requests[0].target);
        EXPECT_EQ(UserAgent, requests[0].headers["user-agent"]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTypeTest,
    ::testing::Values(TypeCase{"Zero", {200, "0"}, false, "update/version.ini"},
                      TypeCase{"Two", {200, "2"}, false, "2test/version.ini"},
                      TypeCase{"PlusOne", {200, "+1"}, false, "+1test/version.ini"},
                      TypeCase{"Letters", {200, "abc"}, false, "update/version.ini"},
                      TypeCase{"LeadingBlank", {200, " 1"}, false, "update/version.ini"},
                      TypeCase{"TrailingLineEnd", {200, "1\n"}, false, "update/version.ini"},
                      TypeCase{"BeyondInt32", {200, "2147483648"}, false, "update/version.ini"},
                      TypeCase{"Empty", {200, ""}, false, nullptr},
                      TypeCase{"ServerError", {500, "1"}, false, nullptr},
                      TypeCase{"Refused", {}, true, nullptr}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(UpdateTypeTest, InternalEndpointAndConfiguredUrl)
{
    LoopbackHttpServer server([](const HttpRequestRecord&) { return HttpAnswer{200, "0"}; });
    ScopedEnv env;
    env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", "http://127.0.0.1:1/never");
    env.Set("VEXA_UPDATE_TYPE_URL_INTERNAL", server.BaseUrl() + "/netype");
    env.Set("VEXA_UPDATE_SERVER_BASE", "http://127.0.0.1:8888/");

    auto manager = std::make_shared<HttpManager>("http://127.0.0.1:9000/a/b/version.ini?x=1");
    manager->Iner = true;
    manager->GetUpdateType();
    EXPECT_EQ(1u, server.Requests().size());
    EXPECT_EQ("http://127.0.0.1:9000/a/b/version.ini?x=1", manager->VersionUrl());
    EXPECT_EQ("/a/b/version.ini", manager->VersionPath());
    EXPECT_EQ("/a/b/", manager->GetBasePath());
    EXPECT_EQ(9000, manager->Port());
}

TEST(UpdateTypeTest, StalledEndpointDoesNotBlockForever)
{
    LoopbackHttpServer server([](const HttpRequestRecord&) { return HttpAnswer{200, "", true, false}; });
    ScopedEnv env;
    env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", server.BaseUrl() + "/netype");
    auto manager = std::make_shared<HttpManager>("");
    manager->timeouts.headMs = 300;
    manager->GetUpdateType();
    EXPECT_EQ("", manager->VersionPath());
}

TEST(ParseUrlTest, SplitsSchemeHostPortAndPath)
{
    struct {
        const char* url;
        const char* scheme;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"http://h/a/b/version.ini", "http", "h", 80, "/a/b/version.ini"},
        {"http://h:8080/a?x=1", "http", "h", 8080, "/a"},
        {"HTTP://h/a", "HTTP", "h", 0, "/a"},
        {"http://h:65537/a", "http", "h", 1, "/a"},
        {"http://h", "http", "", 0, ""},
        {"/only/path?q", "", "", 0, "/only/path"},
        {"ftp://h/x", "ftp", "h", 0, "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedUrl p = HttpManager::ParseUrl(c.url);
        EXPECT_EQ(c.scheme, p.scheme);
        EXPECT_EQ(c.host, p.host);
        EXPECT_EQ(c.port, p.port);
        EXPECT_EQ(c.path, p.path);
    }
}

TEST(InitMemeberTest, OnlyHttpIsAccepted)
{
    auto upper = std::make_shared<HttpManager>("");
    EXPECT_TRUE(upper->InitMemeber("HTTP://h/x/version.ini"));
    EXPECT_EQ(0, upper->Port());
    EXPECT_EQ("/x/", upper->GetBasePath());

    auto ftp = std::make_shared<HttpManager>("");
    EXPECT_FALSE(ftp->InitMemeber("ftp://h/x/version.ini"));
    EXPECT_EQ("", ftp->GetBasePath());
    std::string remote;
    EXPECT_EQ(-1, ftp->FetchUpdateFile(remote, "a.dll", "C:\\x\\"));
}

class DownloadTest : public update_testing::UpdateServerTest {
protected:
    const std::string staging = "C:\\Vexa\\VexaKernel\\App\\bin\\";
};

TEST_F(DownloadTest, ManifestIsWrittenInTextModeAndReported)
{
    files->Set("/update/version.ini", "a\nb");
    EXPECT_EQ(0, manager->FetchVersionFile("C:\\Vexa\\VexaKernel\\Config\\", "version.ini"));

    std::vector<HttpRequestRecord> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/update/version%2Eini", requests[0].target);
    EXPECT_EQ(UserAgent, requests[0].headers["user-agent"]);
    std::string path = prefix.Native("C:\\Vexa\\VexaKernel\\Config\\version.ini");
    EXPECT_EQ("a\r\nb", TempPrefix::ReadFile(path));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, GetFileAttributesA("C:\\Vexa\\VexaKernel\\Config\\version.ini"));
    EXPECT_EQ("a\nb", manager->VersionBody());

    std::vector<HttpRequestRecord> sent = reports.Requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/vod.gif", sent[0].path);
    EXPECT_TRUE(std::regex_match(sent[0].query,
                                 std::regex("method=kernel_on_server_conn&session_id=&version=1\\.0\\.25\\.56"
                                            "&server_type=4&host=127\\.0\\.0\\.1&try_times=1&rtt=[0-9]+"
                                            "&file=version%2Eini")))
        << sent[0].query;
    EXPECT_NE(UserAgent, sent[0].headers["user-agent"]);
    EXPECT_TRUE(manager->Pending().empty());
}

TEST_F(DownloadTest, PayloadIsWrittenByteForByteBelowSubFolders)
{
    std::string payload("M\nZ\r\n\0\xff", 7);
    files->Set("/update/sub\\x.dll", payload);
    std::string remote;
    EXPECT_EQ(0, manager->FetchUpdateFile(remote, "sub\\x.dll", staging));
    EXPECT_EQ("/update/", remote);
    EXPECT_EQ("/update/sub%5Cx%2Edll", server.Requests().at(0).target);
    EXPECT_EQ(payload, TempPrefix::ReadFile(prefix.Native(staging + "sub\\x.dll")));
    ASSERT_EQ(1u, reports.Requests().size());
    EXPECT_THAT(reports.Requests()[0].query, testing::HasSubstr("&file=sub%5Cx%2Edll"));
}

TEST_F(DownloadTest, FailedDownloadIsReportedAndWritesNothing)
{
    TempPrefix::WriteFile(prefix.Native(staging + "old.dll"), "old");
    std::string remote;
    EXPECT_EQ(0, manager->FetchUpdateFile(remote, "old.dll", staging));  // 404
    EXPECT_EQ(1u, reports.Requests().size());
    EXPECT_EQ("old", TempPrefix::ReadFile(prefix.Native(staging + "old.dll")));
    EXPECT_TRUE(manager->Pending().empty());
}

TEST_F(DownloadTest, ReadOnlyTargetStaysUnchanged)
{
    files->Set("/update/ro.dll", "new");
    TempPrefix::WriteFile(prefix.Native(staging + "ro.dll"), "old");
    ASSERT_TRUE(SetFileAttributesA((staging + "ro.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    std::string remote;
    manager->FetchUpdateFile(remote, "ro.dll", staging);
    EXPECT_EQ("old", TempPrefix::ReadFile(prefix.Native(staging + "ro.dll")));
    EXPECT_EQ(1u, reports.Requests().size());
}

TEST_F(DownloadTest, NamesOutsideTheFolderAreNeverRequested)
{
    for (const char* name : {"..\\x.dll", "/abs.dll", "C:x.dll", "sub\\..\\..\\x.dll", "\\x.dll", "a\nb.dll", ""}) {
        SCOPED_TRACE(name);
        std::string remote;
        EXPECT_EQ(-1, manager->FetchUpdateFile(remote, name, staging));
        EXPECT_EQ(-1, manager->FetchVersionFile(staging, name));
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(reports.Requests().empty());
}

TEST_F(DownloadTest, LinkInTheStagingFolderIsNotWrittenThrough)
{
    files->Set("/update/sub\\x.dll", "payload");
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\keep.txt"), "keep");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside").c_str(), prefix.Native(staging + "sub").c_str()));
    std::string remote;
    manager->FetchUpdateFile(remote, "sub\\x.dll", staging);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\outside\\x.dll")));
}

TEST_F(DownloadTest, LinkInTheFilesPlaceIsReplacedNotFollowed)
{
    files->Set("/update/x.dll", "payload");
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\victim.txt"), "keep");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside\\victim.txt").c_str(), prefix.Native(staging + "x.dll").c_str()));
    std::string remote;
    manager->FetchUpdateFile(remote, "x.dll", staging);
    EXPECT_EQ("keep", TempPrefix::ReadFile(prefix.Native("C:\\outside\\victim.txt")));
    EXPECT_EQ("payload", TempPrefix::ReadFile(prefix.Native(staging + "x.dll")));
}

TEST_F(DownloadTest, SignatureIsFetchedBesideTheManifest)
{
    files->Set("/update/version.ini.sig", "c2ln\n");
    EXPECT_EQ("c2ln\n", manager->FetchVersionSignature("version.ini"));
    EXPECT_EQ("/update/version%2Eini.sig", server.Requests().at(0).target);
    EXPECT_EQ("", manager->FetchVersionSignature("missing.ini"));
    EXPECT_TRUE(reports.Requests().empty());
}

}  // namespace

namespace {

struct PayloadCase {
    const char* name;
    size_t bodyBytes;
    int64_t signedSize;  // -1: the manifest gives none
    const char* cap;     // VEXA_UPDATE_MAX_PAYLOAD_BYTES, null: the default
    bool staged;
    bool requested;
};

void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }

class PayloadTest : public update_testing::UpdateServerTest, public ::testing::WithParamInterface<PayloadCase> {
protected:
    const std::string staging = "C:\\Vexa\\VexaKernel\\App\\bin\\";
};

TEST_P(PayloadTest, BodyStreamsToTheStagingFileWithinItsLimits)
{
    const PayloadCase& c = GetParam();
    if (c.cap != nullptr)
        env.Set("VEXA_UPDATE_MAX_PAYLOAD_BYTES", c.cap);
    std::string body(c.bodyBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 131 + i / 4096);
    files->Set("/update/big.dat", body);
    TempPrefix::WriteFile(prefix.Native(staging + "big.dat"), "previous");
    std::string remote;
    PayloadCheck check;
    check.size = c.signedSize;
    EXPECT_EQ(0, manager->FetchUpdateFile(remote, "big.dat", staging, check));
    EXPECT_EQ(c.staged ? body : std::string("previous"), TempPrefix::ReadFile(prefix.Native(staging + "big.dat")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(staging + "big.dat.part")));
    EXPECT_EQ(c.requested ? 1u : 0u, server.Requests().size());
    EXPECT_EQ(c.requested ? 1u : 0u, reports.Requests().size());
    EXPECT_TRUE(manager->Pending().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadTest,
    ::testing::Values(PayloadCase{"BeyondTheManifestCap", 12u << 20, -1, nullptr, true, true},
                      PayloadCase{"SignedSizeMatches", 12u << 20, 12 << 20, nullptr, true, true},
                      PayloadCase{"LongerThanSigned", 1000, 999, nullptr, false, true},
                      PayloadCase{"ShorterThanSigned", 1000, 1001, nullptr, false, true},
                      PayloadCase{"BeyondTheCap", 1000, -1, "999", false, true},
                      PayloadCase{"AtTheCap", 1000, -1, "1000", true, true},
                      PayloadCase{"SignedSizeBeyondTheCap", 1000, 1000, "999", false, false}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return info.param.name; });

TEST_F(DownloadTest, TricklingServerEndsAtTheTotalDeadline)
{
    // One byte every 20 ms keeps the inactivity limit happy for ever; the total deadline does not.
    server.SetHandler([](const HttpRequestRecord& request) {
        HttpAnswer answer{200, std::string(500, 'x'), false, false, 20};
        if (request.path == "/update/version.ini")
            answer.body = "[0]\n" + std::string(500, ';');
        return answer;
    });
    manager->deadlines.payloadBaseMs = 300;
    manager->deadlines.payloadBytesPerSecond = 1 << 30;
    manager->deadlines.fetchMs = 300;
    auto start = std::chrono::steady_clock::now();
    std::string remote;
    manager->FetchUpdateFile(remote, "x.dll", staging);
    manager->FetchVersionFile("C:\\Vexa\\VexaKernel\\Config\\", "version.ini");
    // 10 s of trickle each; the bound only shows that the deadlines ended them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(staging + "x.dll")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(staging + "x.dll.part")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\Vexa\\VexaKernel\\Config\\version.ini")));
    EXPECT_EQ(2u, reports.Requests().size());
}

TEST(UpdateTypeTest, TricklingEndpointEndsAtTheQueryDeadline)
{
    LoopbackHttpServer server([](const HttpRequestRecord&) { return HttpAnswer{200, "0000000000", false, false, 200}; });
    ScopedEnv env;
    env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", server.BaseUrl() + "/netype");
    auto manager = std::make_shared<HttpManager>("");
    manager->deadlines.typeQueryMs = 300;
    auto start = std::chrono::steady_clock::now();
    manager->GetUpdateType();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ("", manager->VersionPath());
}

TEST(PayloadDeadlineTest, GrowsWithTheExpectedSize)
{
    UpdateDeadlines deadlines;
    EXPECT_EQ(60000, PayloadDeadlineMs(deadlines, -1));
    EXPECT_EQ(60000, PayloadDeadlineMs(deadlines, 0));
    EXPECT_EQ(60000 + 1000, PayloadDeadlineMs(deadlines, 64 * 1024));
    EXPECT_EQ(60000 + 384000, PayloadDeadlineMs(deadlines, 24 << 20));
    EXPECT_EQ(60000 + 4096000, PayloadDeadlineMs(deadlines, DefaultMaxPayloadBytes));
}

}  // namespace
