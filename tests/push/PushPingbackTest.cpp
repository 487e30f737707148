#include "push/CPushPingback.h"

#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"

using testing_support::LoopbackHttpServer;

namespace {

std::vector<LogParamInfo> Sent() { return Singleton<CPingbackPump>::GetInstance()->TakeRecorded(); }

void ExpectReport(const LogParamInfo& info, int64_t b, int64_t c, int64_t d, const std::string& query)
{
    EXPECT_EQ(LOG_PARAM_CLIENT, info.type);
    EXPECT_TRUE(info.loggedIn);
    EXPECT_EQ("11", info.product);
    EXPECT_EQ(0, info.a);
    EXPECT_EQ(b, info.b);
    EXPECT_EQ(c, info.c);
    EXPECT_EQ(d, info.d);
    EXPECT_EQ("user-7", info.uid);
    EXPECT_EQ(query, info.query);
}

TEST(PushPingbackTest, TheFourReportsTieTheirIdsTogether)
{
    Sent();
    CPushPingback reporter;
    reporter.SetUid("user-7");
    reporter.SetLoggedIn(1);
    const int64_t startup = fnNexletDll()->GetStarupId();

    reporter.ReportPushResult(0);
    reporter.ReportRequestTime(250, 0);
    reporter.ReportPageLoaded(4294967296LL + 5);
    reporter.ReportPageClosed(12);

    std::vector<LogParamInfo> sent = Sent();
    ASSERT_EQ(4u, sent.size());
    const int64_t random = sent[0].b;
    ExpectReport(sent[0], random, startup, 0, "type=91&result=0");
    ExpectReport(sent[1], random, startup, 0, "rt=10&ri=21&td=250&result=0");
    ExpectReport(sent[2], startup, random, 15, "type=92&albumid=4294967301");
    EXPECT_EQ(startup, reporter.GetLastStartupId());
    ExpectReport(sent[3], sent[3].b, startup, 15, "type=94&tm=12");
}

TEST(PushPingbackTest, EveryCloseReportCarriesAFreshRandomId)
{
    Sent();
    CPushPingback reporter;
    reporter.ReportPushResult(0);
    reporter.ReportPageLoaded(1);
    reporter.ReportPageClosed(1);
    reporter.ReportPageClosed(2);
    reporter.ReportRequestTime(5, 0);

    std::vector<LogParamInfo> sent = Sent();
    ASSERT_EQ(5u, sent.size());
    const int64_t answerId = sent[0].b;
    EXPECT_NE(answerId, sent[2].b);
    EXPECT_NE(answerId, sent[3].b);
    EXPECT_NE(sent[2].b, sent[3].b);
    EXPECT_NE(static_cast<int64_t>(fnNexletDll()->GetStarupId()), sent[2].b);
    // Closing takes nothing from the answer's id.
    EXPECT_EQ(answerId, sent[4].b);
}

TEST(PushPingbackTest, EachAnswerGetsAFreshRandomIdAndUnsetIdsGoOutAsZero)
{
    Sent();
    CPushPingback reporter;
    reporter.ReportPageClosed(0);
    reporter.ReportPageLoaded(1);
    reporter.ReportPushResult(1);
    reporter.ReportRequestTime(-1, 1);
    reporter.ReportPushResult(0);
    reporter.ReportRequestTime(3, 0);

    std::vector<LogParamInfo> sent = Sent();
    ASSERT_EQ(6u, sent.size());
    EXPECT_EQ(0, sent[0].c);  // no page loaded yet
    EXPECT_FALSE(sent[0].loggedIn);
    EXPECT_EQ("", sent[0].uid);
    EXPECT_EQ(0, sent[1].c);  // no answer yet
    EXPECT_EQ("rt=10&ri=21&td=-1&result=1", sent[3].query);
    EXPECT_EQ(sent[2].b, sent[3].b);
    EXPECT_EQ(sent[4].b, sent[5].b);
    EXPECT_NE(sent[2].b, sent[4].b);
}

TEST(PushPingbackTest, TheSenderMakesOneGetPerReport)
{
    LoopbackHttpServer receiver([](const std::string&) { return LoopbackHttpServer::Ok(""); });
    // Reports of earlier tests are gone before the address changes (the sender reads it per send).
    CPingbackPump* pump = Singleton<CPingbackPump>::GetInstance();
    ASSERT_TRUE(pump->Flush(10000));
    Sent();
    setenv("VEXA_PINGBACK_URL", (receiver.BaseUrl() + "/b").c_str(), 1);
    CPushPingback reporter;
    reporter.SetUid("a b");
    reporter.SetLoggedIn(0);
    reporter.ReportPushResult(0);
    ASSERT_TRUE(receiver.WaitForRequests(1, 10000));
    ASSERT_TRUE(pump->Flush(10000));
    setenv("VEXA_PINGBACK_URL", "", 1);

    std::vector<LogParamInfo> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    std::string expected = "/b?lt=1&login=0&p=11&a=0&b=" + std::to_string(sent.back().b) +
                           "&c=" + std::to_string(fnNexletDll()->GetStarupId()) + "&d=0&uid=a%20b&type=91&result=0";
    EXPECT_EQ((std::vector<std::string>{expected}), receiver.Targets());
}

}  // namespace
