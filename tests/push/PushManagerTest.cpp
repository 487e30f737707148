#include "push/CPushManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeWebDialogWindow.h"
#include "LoopbackHttpServer.h"
#include "ProtocEncode.h"
#include "PushAnswerText.h"
#include "TestPluginHost.h"
#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"
#include "platform/CodePage.h"
#include "platform/PrefixPaths.h"
#include "push/CPushPlugin.h"
#include "push/WideText.h"
#include "support/TempPrefix.h"

using push_test::FakeWindowLog;
using push_test::TestPluginHost;
using testing_support::LoopbackHttpServer;
using testing_support::TempPrefix;

namespace {

sPushInfo ShowAnswer(int64_t pushId, int64_t albumId = 3000000001)
{
    sPushInfo info;
    info.is_show = true;
    info.push_id = pushId;
    info.content.title = u"\u6807\u9898";
    info.content.base.album_id = albumId;
    return info;
}

class PushManagerTest : public ::testing::Test {
protected:
    PushManagerTest() : plugin_(&host_)
    {
        platform::MakeNativeDirs(NativeConfigDir());
        host_.InBackground();
        host_.login.bLogin = true;
        host_.login.strUid = "alice";
    }

    std::string NativeConfigDir() const
    {
        return platform::WinToNative(platform::Utf16ToUtf8(fnNexletDll()->GetCachePath()) + "\\VexaClient");
    }
    std::string NativeConfigFile() const { return NativeConfigDir() + "/NetConfig.ini"; }
    std::unique_ptr<CPushManager> MakeManager() { return std::make_unique<CPushManager>(&plugin_, push_test::FakeWindows(&log_)); }

    TempPrefix prefix_;
    TestPluginHost host_;
    CPushPlugin plugin_;
    FakeWindowLog log_;
};

TEST_F(PushManagerTest, ReadsPushIdAsALeadingNumber)
{
    struct Case {
        const char* name;
        const char* file;
        int64_t expected;
    } cases[] = {
        {"NoFile", nullptr, 0},
        {"NoKey", "[PushPlugin]\r\nOther=5\r\n", 0},
        {"OtherSection", "[Push]\r\nPushId=5\r\n", 0},
        {"Plain", "[PushPlugin]\r\nPushId=123\r\n", 123},
        {"TrailingLetters", "[PushPlugin]\nPushId=123abc\n", 123},
        {"Negative", "[PushPlugin]\nPushId=-7\n", -7},
        {"NotANumber", "[PushPlugin]\nPushId=abc\n", 0},
        {"Largest", "[PushPlugin]\nPushId=9223372036854775807\n", INT64_MAX},
        {"Overflow", "[PushPlugin]\nPushId=99999999999999999999\n", INT64_MAX},
        {"CaseOfNames", "[pushplugin]\npushid = 42\n", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(NativeConfigFile().c_str());
        if (c.file != nullptr)
            TempPrefix::WriteFile(NativeConfigFile(), c.file);
        EXPECT_EQ(c.expected, CPushManager::ReadPushId());
    }
}

TEST_F(PushManagerTest, WritingPushIdKeepsTheRestOfTheFile)
{
    TempPrefix::WriteFile(NativeConfigFile(), "[Other]\r\nx=1\r\n\r\n[PushPlugin]\r\nKeep=yes\r\nPushId=5\r\n[Last]\r\ny=2\r\n");
    ASSERT_TRUE(CPushManager::WritePushId(-9000000000));
    EXPECT_EQ("[Other]\r\nx=1\r\n\r\n[PushPlugin]\r\nKeep=yes\r\nPushId=-9000000000\r\n[Last]\r\ny=2\r\n",
              TempPrefix::ReadFile(NativeConfigFile()));
    EXPECT_EQ(-9000000000, CPushManager::ReadPushId());
}

TEST_F(PushManagerTest, ShowsOnlyWhileTheClientIsInTheBackground)
{
    struct Case {
        const char* name;
        bool giveWindow;
        bool markerExists;
        bool markerVisible;
        int mainShow;  // ShowWindow command for the main window
        bool shown;
    } cases[] = {
        {"MinimisedMainHiddenMarker", true, true, false, SW_MINIMIZE, true},
        {"HiddenMainHiddenMarker", true, true, false, SW_HIDE, true},
        {"VisibleMainHiddenMarker", true, true, false, SW_SHOWNORMAL, false},
        {"MinimisedMainVisibleMarker", true, true, true, SW_MINIMIZE, false},
        {"MarkerGone", true, false, false, SW_MINIMIZE, false},
        {"NoWindowRecord", false, true, false, SW_MINIMIZE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPluginHost host;
        CPushPlugin plugin(&host);
        host.giveWindow = c.giveWindow;
        ShowWindow(host.windowInfo.hWnd, c.markerVisible ? SW_SHOW : SW_HIDE);
        ShowWindow(host.main, SW_RESTORE);
        ShowWindow(host.main, c.mainShow);
        if (!c.markerExists)
            DestroyWindow(host.windowInfo.hWnd);
        std::remove(NativeConfigFile().c_str());
        FakeWindowLog log;
        {
            CPushManager manager(&plugin, push_test::FakeWindows(&log));
            sPushInfo answer = ShowAnswer(555);
            manager.OnResult(&answer, 100, 0);
            EXPECT_EQ(1, host.runRequests);
        }
        EXPECT_EQ(c.shown ? 1 : 0, log.created);
        EXPECT_EQ(c.shown ? 555 : 0, CPushManager::ReadPushId());
    }
}

TEST_F(PushManagerTest, ShowingRecordsTheIdAndGivesThePageItsData)
{
    auto manager = MakeManager();
    sPushInfo answer = ShowAnswer(777, 4294967296LL);
    manager->OnResult(&answer, 100, 0);
    ASSERT_NE(nullptr, log_.current);
    EXPECT_EQ(777, CPushManager::ReadPushId());
    EXPECT_EQ(4294967296LL, manager->AlbumId());
    EXPECT_EQ(u"http://127.0.0.1:9/common/velmopopup3-small.html", log_.current->navigated_);
    std::optional<std::u16string> data;
    ASSERT_TRUE(log_.current->PageCalls(u"GetPushDataString", &data));
    std::string json = WideToUtf8(data.value());
    EXPECT_THAT(json, testing::HasSubstr("\"album_id\":4294967296"));
    EXPECT_THAT(json, testing::HasSubstr("\"title\":\"\xE6\xA0\x87\xE9\xA2\x98\""));
    Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
    ASSERT_TRUE(log_.current->PageCalls(u"SetLoadSuccess"));
    std::vector<LogParamInfo> sent = Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("type=92&albumid=4294967296", sent[0].query);
}

TEST_F(PushManagerTest, AnswersThatAreNotShown)
{
    struct Case {
        const char* name;
        bool hasRecord;
        bool isShow;
        int32_t type;
        int runRequests;
    } cases[] = {
        {"NoRecord", false, true, 100, 0},
        {"OtherType", true, true, 101, 0},
        {"NotToShow", true, false, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPluginHost host;
        host.InBackground();
        CPushPlugin plugin(&host);
        FakeWindowLog log;
        CPushManager manager(&plugin, push_test::FakeWindows(&log));
        sPushInfo answer = ShowAnswer(1);
        answer.is_show = c.isShow;
        manager.OnResult(c.hasRecord ? &answer : nullptr, c.type, 0);
        EXPECT_EQ(c.runRequests, host.runRequests);
        EXPECT_EQ(0, log.created);
    }
}

TEST_F(PushManagerTest, AnEmptyAnswerReplacesTheLastOne)
{
    host_.keepDelegates = true;
    auto manager = MakeManager();
    sPushInfo show = ShowAnswer(5);
    sPushInfo empty;
    manager->OnResult(&show, 100, 0);
    manager->OnResult(&empty, 100, 0);
    EXPECT_EQ(2, host_.RunKept());
    EXPECT_EQ(0, log_.created);
}

TEST_F(PushManagerTest, ASecondPushWhileAWindowExistsOnlyRecordsItsId)
{
    auto manager = MakeManager();
    sPushInfo first = ShowAnswer(10, 1);
    sPushInfo second = ShowAnswer(11, 2);
    manager->OnResult(&first, 100, 0);
    manager->OnResult(&second, 100, 0);
    EXPECT_EQ(1, log_.created);
    EXPECT_EQ(11, CPushManager::ReadPushId());

    // Once the window has closed, the next push opens a new one.
    log_.current->PageCalls(u"closeWindow");
    log_.current->RunPosted();
    sPushInfo third = ShowAnswer(12, 3);
    manager->OnResult(&third, 100, 0);
    EXPECT_EQ(2, log_.created);
}

TEST_F(PushManagerTest, AFailedWindowStillRecordsAndTheNextPushTriesAgain)
{
    auto manager = MakeManager();
    log_.failCreate = true;
    sPushInfo first = ShowAnswer(20, 8);
    manager->OnResult(&first, 100, 0);
    EXPECT_EQ(20, CPushManager::ReadPushId());
    EXPECT_EQ(8, manager->AlbumId());
    EXPECT_FALSE(manager->Dialog()->HasWindow());
    log_.failCreate = false;
    sPushInfo second = ShowAnswer(21, 9);
    manager->OnResult(&second, 100, 0);
    EXPECT_EQ(1, log_.created);
}

TEST_F(PushManagerTest, AKeptDelegateNeverReachesADestroyedManager)
{
    host_.keepDelegates = true;
    auto manager = MakeManager();
    sPushInfo answer = ShowAnswer(30);
    manager->OnResult(&answer, 100, 0);
    EXPECT_EQ(1u, host_.KeptCount());
    manager.reset();
    EXPECT_EQ(0, host_.RunKept());
    EXPECT_EQ(0, log_.created);
    EXPECT_EQ(0, CPushManager::ReadPushId());
}

TEST_F(PushManagerTest, AKeptDelegateRunsLaterOnTheHostsThread)
{
    host_.keepDelegates = true;
    auto manager = MakeManager();
    sPushInfo answer = ShowAnswer(31);
    manager->OnResult(&answer, 100, 0);
    EXPECT_EQ(0, log_.created);
    EXPECT_EQ(1, host_.RunKept());
    EXPECT_EQ(1, log_.created);
}

class PushRequestTest : public PushManagerTest {
protected:
    PushRequestTest()
        : body_(testing_support::EncodePushMessage(push_test::AnswerText())),
          server_([this](const std::string&) { return LoopbackHttpServer::Ok(body_); })
    {
        setenv("VEXA_PUSH_SERVER_BASE", server_.BaseUrl().c_str(), 1);
        host_.keepDelegates = true;
    }

    // One tick; waits for the request and for the answer's delegate.
    void Tick(CPushManager* manager, size_t requestsBefore)
    {
        manager->Timer().FireNow();
        ASSERT_TRUE(server_.WaitForRequests(requestsBefore + 1, 10000));
        for (int i = 0; i < 1000 && host_.KeptCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::string body_;
    LoopbackHttpServer server_;
};

TEST_F(PushRequestTest, ATickAsksWithTheUserAndTheLastShownId)
{
    TempPrefix::WriteFile(NativeConfigFile(), "[PushPlugin]\nPushId=41\n");
    auto manager = MakeManager();
    Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
    Tick(manager.get(), 0);
    EXPECT_EQ((std::vector<std::string>{"/popup/index?rltfmt=pb&uid=alice&id=41"}), server_.Targets());
    EXPECT_EQ(41, manager->LastPushId());
    ASSERT_EQ(1u, host_.KeptCount());
    EXPECT_EQ(1, host_.RunKept());
    EXPECT_EQ(1, log_.created);
    EXPECT_EQ(1234567890123, CPushManager::ReadPushId());

    manager.reset();
    std::vector<LogParamInfo> sent = Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ("type=91&result=0", sent[0].query);
    EXPECT_EQ("alice", sent[0].uid);
    EXPECT_TRUE(sent[0].loggedIn);
}

TEST_F(PushRequestTest, WhoTheRequestIsFor)
{
    const std::string device = fnNexletDll()->GetUuid();
    ASSERT_EQ(32u, device.size());
    EXPECT_EQ(device, fnNexletDll()->GetUuid());
    struct Case {
        const char* name;
        bool giveLogin;
        bool loggedIn;
        const char* uid;
        std::string expectedUid;
        bool expectedFlag;
    } cases[] = {
        {"LoggedIn", true, true, "bob smith", "bob%20smith", true},
        {"LoggedInWithEmptyId", true, true, "", "", true},
        {"NotLoggedIn", true, false, "bob", device, false},
        {"NoLoginRecord", false, true, "bob", device, false},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.giveLogin = c.giveLogin;
        host_.login.bLogin = c.loggedIn;
        host_.login.strUid = c.uid;
        auto manager = MakeManager();
        Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
        Tick(manager.get(), requests++);
        EXPECT_EQ("/popup/index?rltfmt=pb&uid=" + c.expectedUid + "&id=0", server_.Targets().back());
        manager.reset();
        host_.RunKept();
        std::vector<LogParamInfo> sent = Singleton<CPingbackPump>::GetInstance()->TakeRecorded();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(c.expectedFlag, sent[0].loggedIn);
    }
}

TEST_F(PushRequestTest, WithoutAHostRequestsGoOutButNothingShows)
{
    CPushPlugin plugin(nullptr);
    CPushManager manager(&plugin, push_test::FakeWindows(&log_));
    manager.Timer().FireNow();
    ASSERT_TRUE(server_.WaitForRequests(1, 10000));
    EXPECT_EQ("/popup/index?rltfmt=pb&uid=" + fnNexletDll()->GetUuid() + "&id=0", server_.Targets()[0]);
    ASSERT_TRUE(Singleton<CPingbackPump>::GetInstance()->Flush(10000));
    EXPECT_EQ(0u, host_.KeptCount());
    EXPECT_EQ(0, log_.created);
}

TEST_F(PushRequestTest, PluginStartStopStart)
{
    CPushPlugin plugin(&host_, push_test::FakeWindows(&log_));
    plugin.Stop();
    EXPECT_EQ(nullptr, plugin.Manager());
    ASSERT_TRUE(plugin.Start());
    CPushManager* first = plugin.Manager();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->Timer().IsRunning());
    EXPECT_EQ(600000u, first->Timer().PeriodMs());
    ASSERT_TRUE(plugin.Start());
    EXPECT_EQ(first, plugin.Manager());
    plugin.Stop();
    plugin.Stop();
    EXPECT_EQ(nullptr, plugin.Manager());
    // No tick reaches the stopped schedule.
    CBrixTimer::FireAll();
    ASSERT_TRUE(plugin.Start());
    ASSERT_NE(nullptr, plugin.Manager());
    EXPECT_TRUE(plugin.Manager()->Timer().IsRunning());
    Tick(plugin.Manager(), 0);
    EXPECT_EQ(1u, server_.Targets().size());
}

TEST_F(PushRequestTest, ReleasingAStartedPluginStopsTheSchedule)
{
    auto* plugin = new CPushPlugin(&host_, push_test::FakeWindows(&log_));
    ASSERT_TRUE(plugin->Start());
    plugin->Release();
    CBrixTimer::FireAll();
    EXPECT_FALSE(server_.WaitForRequests(1, 300));
}

}  // namespace
