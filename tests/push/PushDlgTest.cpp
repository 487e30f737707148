#include "push/CPushDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeWebDialogWindow.h"
#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"
#include "platform/WorkArea.h"
#include "push/CPushPingback.h"
#include "push/PushSettings.h"

using push_test::FakeWebDialogWindow;
using push_test::FakeWindowLog;

namespace {

const std::u16string kPage = u"http://127.0.0.1:9/common/velmopopup3-small.html";

std::vector<std::string> Queries()
{
    std::vector<std::string> queries;
    for (const LogParamInfo& info : Singleton<CPingbackPump>::GetInstance()->TakeRecorded())
        queries.push_back(info.query);
    return queries;
}

class PushDlgTest : public ::testing::Test {
protected:
    PushDlgTest()
        : dlg_(nullptr, push_test::FakeWindows(&log_), CPerfStopwatch([this] { return now_; }, 1000))
    {
        Queries();
    }
    ~PushDlgTest() override { SystemParametersInfoW(SPI_SETWORKAREA, 0, nullptr, 0); }

    FakeWebDialogWindow* Open()
    {
        EXPECT_TRUE(dlg_.Create(CPushDlg::kTemplateId, nullptr));
        dlg_.SetAlbumId(77);
        dlg_.ShowPage(u"{\"title\":\"t\"}\n");
        return log_.current;
    }

    FakeWindowLog log_;
    int64_t now_ = 0;
    CPushDlg dlg_;
};

TEST_F(PushDlgTest, CreateMakesAHiddenWindowAndNavigatesToThePage)
{
    FakeWebDialogWindow* window = Open();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(2003, window->templateId_);
    EXPECT_EQ(u"Vexa \u70ED\u70B9\u63D0\u9192", window->title_);
    EXPECT_EQ(&dlg_, window->external_);
    EXPECT_EQ(kPage, window->navigated_);
    EXPECT_EQ(navNoReadFromCache, window->navigateFlags_);
    EXPECT_FALSE(window->visible_);
    EXPECT_TRUE(dlg_.HasWindow());
    EXPECT_FALSE(dlg_.Create(CPushDlg::kTemplateId, nullptr));
    EXPECT_EQ(1, log_.created);
}

TEST_F(PushDlgTest, SetLoadSuccessPlacesTheWindowInTheWorkAreasCorner)
{
    struct Case {
        const char* name;
        RECT workArea;
        RECT expected;
    } cases[] = {
        {"FullHd", {0, 0, 1920, 1040}, {1588, 867, 1920, 1040}},
        {"TaskBarLeft", {60, 0, 1366, 768}, {1034, 595, 1366, 768}},
        {"LeftScreenOrigin", {-1280, -200, 0, 824}, {-332, 651, 0, 824}},
        {"TinyScreen", {0, 0, 300, 100}, {-32, -73, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT area = c.workArea;
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &area, 0);
        FakeWebDialogWindow* window = Open();
        ASSERT_TRUE(window->PageCalls(u"SetLoadSuccess"));
        EXPECT_EQ(HWND_TOPMOST, window->insertAfter_);
        EXPECT_EQ(c.expected.left, window->rect_.left);
        EXPECT_EQ(c.expected.top, window->rect_.top);
        EXPECT_EQ(c.expected.right, window->rect_.right);
        EXPECT_EQ(c.expected.bottom, window->rect_.bottom);
        EXPECT_EQ(SWP_SHOWWINDOW, window->posFlags_);
        EXPECT_EQ(SW_SHOWNORMAL, window->lastShow_);
        EXPECT_TRUE(window->visible_);
        EXPECT_EQ((std::vector<std::string>{"type=92&albumid=77"}), Queries());
        window->Destroy();
    }
}

TEST_F(PushDlgTest, CloseReportsTheWholeSecondsShown)
{
    struct Case {
        const char* name;
        int64_t loadingMs;  // from the window's creation to SetLoadSuccess
        bool loaded;
        int64_t shownMs;
        const char* expected;
    } cases[] = {
        {"JustUnderThree", 0, true, 2900, "type=94&tm=2"},
        {"AtOnce", 0, true, 0, "type=94&tm=0"},
        {"LongOpen", 0, true, 3601000, "type=94&tm=3601"},
        {"SlowPageCountsFromItsSuccess", 5000, true, 2900, "type=94&tm=2"},
        {"NeverLoaded", 0, false, 5000, "type=94&tm=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebDialogWindow* window = Open();
        now_ += c.loadingMs;
        if (c.loaded)
            window->PageCalls(u"SetLoadSuccess");
        now_ += c.shownMs;
        Queries();
        ASSERT_TRUE(window->PageCalls(u"closeWindow"));
        EXPECT_EQ((std::vector<std::string>{c.expected}), Queries());
        window->RunPosted();
    }
}

TEST_F(PushDlgTest, EveryClosePathSendsOneReportAndDestroysAfterTheCall)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    } cases[] = {
        {"CloseWindowTwice", {"closeWindow", "closeWindow"}},
        {"CloseWindowThenWmClose", {"closeWindow", "WM_CLOSE"}},
        {"WmCloseAlone", {"WM_CLOSE"}},
        {"ButtonOK", {"ButtonOK"}},
        {"ButtonCancelThenOK", {"ButtonCancel", "ButtonOK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebDialogWindow* window = Open();
        window->PageCalls(u"SetLoadSuccess");
        Queries();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& step = c.steps[i];
            if (step == "WM_CLOSE") {
                window->Send(WM_CLOSE);
                continue;
            }
            if (step == "closeWindow")
                window->PageCalls(u"closeWindow");
            else
                dlg_.OnElementClick(std::u16string(step.begin(), step.end()));
            // Never destroyed inside the page's call: only once the posted destroy runs.
            if (i == 0) {
                EXPECT_TRUE(dlg_.HasWindow());
            }
        }
        window->RunPosted();
        EXPECT_FALSE(dlg_.HasWindow());
        EXPECT_EQ((std::vector<std::string>{"type=94&tm=0"}), Queries());
    }
    EXPECT_EQ(5, log_.destroyed);
}

TEST_F(PushDlgTest, AWindowWhosePageDoesNotLoadGoesAndReportsOnce)
{
    struct Case {
        const char* name;
        bool loaded;
        const char* event;     // what happens to the window
        const char* expected;  // the report, "" for none (the window stays)
    } cases[] = {
        {"LoadLimitBeforeSuccess", false, "timer", "type=94&tm=0"},
        {"NavigateErrorBeforeSuccess", false, "navigateError", "type=94&tm=0"},
        {"PageGoneBeforeSuccess", false, "pageGone", "type=94&tm=0"},
        // A shown window never stays without its page.
        {"NavigateErrorOfAShownPage", true, "navigateError", "type=94&tm=4"},
        {"PageGoneOfAShownPage", true, "pageGone", "type=94&tm=4"},
        // Leaving the page's origin: the address goes to the desktop only from a page the user saw.
        {"LeavingOriginBeforeSuccess", false, "leaving", "type=94&tm=0"},
        {"LeavingOriginOfAShownPage", true, "leaving", "type=94&tm=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebDialogWindow* window = Open();
        ASSERT_EQ(1u, window->timers_.count(CPushDlg::kLoadTimerId));
        EXPECT_EQ(60000u, window->timers_[CPushDlg::kLoadTimerId]);
        if (c.loaded) {
            window->PageCalls(u"SetLoadSuccess");
            // Success ends the limit.
            EXPECT_FALSE(window->FireTimer(CPushDlg::kLoadTimerId));
        }
        now_ += 4500;
        Queries();
        std::string event = c.event;
        if (event == "timer")
            ASSERT_TRUE(window->FireTimer(CPushDlg::kLoadTimerId));
        else if (event == "navigateError")
            dlg_.OnNavigateError();
        else if (event == "leaving")
            EXPECT_EQ(c.loaded, dlg_.OnLeavingOrigin(u"http://elsewhere.example/"));
        else
            dlg_.OnPageGone();
        // Never destroyed inside the engine's own notification.
        EXPECT_TRUE(dlg_.HasWindow());
        window->RunPosted();
        std::string expected = c.expected;
        EXPECT_EQ(!expected.empty(), !dlg_.HasWindow());
        EXPECT_EQ(expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected}, Queries());
        if (dlg_.HasWindow())
            window->Destroy();
    }
}

TEST(PushSettingsTest, TheLoadLimitComesFromItsSettingOrDefaultsToAMinute)
{
    struct Case {
        const char* name;
        const char* value;  // nullptr: not set
        uint32_t expected;
    } cases[] = {
        {"Unset", nullptr, 60000},       {"Empty", "", 60000},          {"Given", "1500", 1500},
        {"Zero", "0", 60000},            {"Negative", "-5", 60000},     {"Blank", " 15", 60000},
        {"NotANumber", "1s", 60000},     {"NineDigits", "999999999", 999999999},
        {"TenDigits", "4294967296", 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value == nullptr)
            unsetenv("VEXA_POPUP_LOAD_LIMIT_MS");
        else
            setenv("VEXA_POPUP_LOAD_LIMIT_MS", c.value, 1);
        EXPECT_EQ(c.expected, PopupLoadLimitMs());
    }
    unsetenv("VEXA_POPUP_LOAD_LIMIT_MS");
}

TEST_F(PushDlgTest, ExternalMethodsMatchTheirDispatchIdsAndOnlyTheGettersAreValues)
{
    std::vector<ExternalMethod> methods = dlg_.ExternalMethods();
    ASSERT_EQ(4u, methods.size());
    for (const ExternalMethod& method : methods) {
        SCOPED_TRACE(std::string(method.name.begin(), method.name.end()));
        EXPECT_EQ(method.id, dlg_.GetIDOfName(method.name));
        // A window may ask a value method before navigating: it must change nothing.
        EXPECT_EQ(method.name.rfind(u"Get", 0) == 0, method.returnsValue);
    }
    EXPECT_EQ((std::vector<std::u16string>{u"ButtonOK", u"ButtonCancel"}), dlg_.ClickElementIds());
}

TEST_F(PushDlgTest, ANewWindowReportsItsOwnClose)
{
    FakeWebDialogWindow* first = Open();
    first->PageCalls(u"closeWindow");
    first->RunPosted();
    FakeWebDialogWindow* second = Open();
    ASSERT_NE(nullptr, second);
    Queries();
    second->Send(WM_CLOSE);
    EXPECT_EQ((std::vector<std::string>{"type=94&tm=0"}), Queries());
}

TEST_F(PushDlgTest, DeletingTheDialogClosesItsWindowWithoutReport)
{
    auto dlg = std::make_unique<CPushDlg>(nullptr, push_test::FakeWindows(&log_));
    ASSERT_TRUE(dlg->Create(CPushDlg::kTemplateId, nullptr));
    Queries();
    dlg.reset();
    EXPECT_EQ(1, log_.destroyed);
    EXPECT_TRUE(Queries().empty());
}

TEST_F(PushDlgTest, FailedCreateLeavesNoWindow)
{
    log_.failCreate = true;
    EXPECT_FALSE(dlg_.Create(CPushDlg::kTemplateId, nullptr));
    EXPECT_FALSE(dlg_.HasWindow());
    log_.failCreate = false;
    EXPECT_TRUE(dlg_.Create(CPushDlg::kTemplateId, nullptr));
}

TEST_F(PushDlgTest, DataStrings)
{
    ASSERT_TRUE(dlg_.Create(CPushDlg::kTemplateId, nullptr));
    FakeWebDialogWindow* window = log_.current;
    window->location_ = kPage;
    std::optional<std::u16string> data;
    ASSERT_TRUE(window->PageCalls(u"GetPushDataString", &data));
    EXPECT_EQ(std::u16string(), data.value());

    dlg_.ShowPage(u"{\"a\":\"\u00E9\"}");
    ASSERT_TRUE(window->PageCalls(u"GetPushDataString", &data));
    EXPECT_EQ(u"{\"a\":\"\u00E9\"}", data.value());

    CPingbackPump* pump = Singleton<CPingbackPump>::GetInstance();
    int asked = pump->BasicContentCalls();
    std::optional<std::u16string> first;
    std::optional<std::u16string> second;
    ASSERT_TRUE(window->PageCalls(u"GetPingbackBasicString", &first));
    ASSERT_TRUE(window->PageCalls(u"GetPingbackBasicString", &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(asked + 1, pump->BasicContentCalls());
    std::string expectedStart = "lt=1&login=0&p=11&a=0&b=";
    EXPECT_EQ(std::u16string(expectedStart.begin(), expectedStart.end()), first->substr(0, expectedStart.size()));
    EXPECT_EQ(u"&d=0&uid=", first->substr(first->size() - 9));
}

TEST_F(PushDlgTest, TheBasicTextCarriesThisRunsIdThenTheLastLoadedPagesId)
{
    CNexletDll* nexlet = fnNexletDll();
    const uint32_t run = nexlet->GetStarupId();
    // A page loaded in an earlier run of the client (as far as the ids tell).
    nexlet->SetStarupIdForTests(111);
    CPushPingback::GetInstance()->ReportPageLoaded(1);
    nexlet->SetStarupIdForTests(222);

    CPushDlg dlg(nullptr, push_test::FakeWindows(&log_));
    ASSERT_TRUE(dlg.Create(CPushDlg::kTemplateId, nullptr));
    log_.current->location_ = kPage;
    std::optional<std::u16string> text;
    ASSERT_TRUE(log_.current->PageCalls(u"GetPingbackBasicString", &text));
    nexlet->SetStarupIdForTests(run);
    EXPECT_EQ(u"lt=1&login=0&p=11&a=0&b=222&c=111&d=0&uid=", text.value());
}

TEST_F(PushDlgTest, UnknownMethodsAreNotFound)
{
    EXPECT_EQ(DISPID_UNKNOWN, dlg_.GetIDOfName(u"closewindow"));
    EXPECT_EQ(DISPID_UNKNOWN, dlg_.GetIDOfName(u""));
    std::optional<std::u16string> result;
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dlg_.Invoke(5, &result));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dlg_.Invoke(0, &result));
}

TEST_F(PushDlgTest, OnlyThePopupPagesOriginReachesTheMethods)
{
    struct Case {
        const char* name;
        std::u16string location;
        bool allowed;
    } cases[] = {
        {"SamePage", kPage, true},
        {"OtherPathSameOrigin", u"http://127.0.0.1:9/other.html?x=1", true},
        {"UpperCaseScheme", u"HTTP://127.0.0.1:9/x", true},
        {"OtherPort", u"http://127.0.0.1:10/common/velmopopup3-small.html", false},
        {"OtherHost", u"http://127.0.0.2:9/common/velmopopup3-small.html", false},
        {"OtherScheme", u"https://127.0.0.1:9/common/velmopopup3-small.html", false},
        {"UserInfoTrick", u"http://127.0.0.1:9@evil.invalid/x", false},
        {"HostPrefixTrick", u"http://127.0.0.1.evil.invalid:9/x", false},
        {"Blank", u"about:blank", false},
        {"Empty", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebDialogWindow* window = Open();
        window->location_ = c.location;
        std::optional<std::u16string> data;
        EXPECT_EQ(c.allowed, window->PageCalls(u"GetPushDataString", &data));
        window->Destroy();
    }
}

TEST(PushDlgOriginTest, ComparesSchemeHostAndPort)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://a.invalid/x", "http://a.invalid:80/y", true},
        {"https://a.invalid/x", "https://a.invalid:443/", true},
        {"http://A.Invalid/x", "http://a.invalid/", true},
        {"http://a.invalid:080/", "http://a.invalid/", true},
        {"http://a.invalid:8080/", "http://a.invalid/", false},
        {"http://a.invalid/", "https://a.invalid/", false},
        {"http://[::1]:9/", "http://[::1]:9/x", true},
        {"http://[::1]/", "http://[::2]/", false},
        {"http:///x", "http:///x", false},
        {"http://a.invalid:x/", "http://a.invalid:x/", false},
        {"a.invalid/x", "a.invalid/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.same, CPushDlg::SameOrigin(c.a, c.b));
    }
}

TEST_F(PushDlgTest, WindowMessages)
{
    FakeWebDialogWindow* window = Open();
    window->rect_ = RECT{100, 200, 432, 373};
    struct Case {
        const char* name;
        UINT message;
        LPARAM lParam;
        LRESULT expected;  // -1: left to the default processing
    } cases[] = {
        {"HitInside", WM_NCHITTEST, MAKELPARAM_XY(100, 200), HTCAPTION},
        {"HitLastPixel", WM_NCHITTEST, MAKELPARAM_XY(431, 372), HTCAPTION},
        {"HitRightOutside", WM_NCHITTEST, MAKELPARAM_XY(432, 300), -1},
        {"HitNegative", WM_NCHITTEST, MAKELPARAM_XY(-5, 250), -1},
        {"SetCursor", WM_SETCURSOR, 0, TRUE},
        {"EraseBackground", WM_ERASEBKGND, 0, TRUE},
        {"Paint", WM_PAINT, 0, 0},
        {"Other", WM_USER, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, window->Send(c.message, 0, c.lParam));
    }
    EXPECT_TRUE(window->handCursor_);
    EXPECT_EQ(1, window->paints_);
    window->minimized_ = true;
    window->Send(WM_PAINT);
    EXPECT_EQ(1, window->paints_);
}

}  // namespace
