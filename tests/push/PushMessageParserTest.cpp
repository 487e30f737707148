#include "push/CPushMessageParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ProtocEncode.h"
#include "PushAnswerText.h"
#include "host/nexlet/CPingbackPump.h"
#include "host/nexlet/CResourceArg.h"
#include "host/nexlet/CTaskModule.h"
#include "push/sPushInfo.h"

using testing_support::EncodePushMessage;
using testing_support::LoopbackHttpServer;

namespace {

struct Heard {
    bool hasRecord = false;
    sPushInfo record;
    int32_t type = 0;
    int32_t extra = 0;
};

class RecordingHandler : public IAsycResourceHandler {
public:
    void OnResult(CResourceObj* result, int32_t type, int32_t extra) override
    {
        Heard heard;
        if (auto* info = dynamic_cast<sPushInfo*>(result)) {
            heard.hasRecord = true;
            heard.record = *info;
        }
        heard.type = type;
        heard.extra = extra;
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(heard);
        }
        if (throwInside)
            throw std::runtime_error("handler failed");
    }

    std::mutex mutex;
    std::vector<Heard> calls;
    bool throwInside = false;
};

std::vector<std::string> PingbackQueries()
{
    std::vector<std::string> queries;
    for (const LogParamInfo& info : Singleton<CPingbackPump>::GetInstance()->TakeRecorded())
        queries.push_back(info.query);
    return queries;
}

// Runs one completion as the fetcher would.
void Complete(CPushMessageParser* parser, int32_t error, const std::string& body)
{
    auto* arg = new CResourceArg(100, 2, 0, 7);
    arg->SetBody(body);
    arg->td = 42;
    parser->OnResource(error, arg);
}

enum class Outcome { Filled, Empty, Null, Nothing };

struct AnswerCase {
    const char* name;
    std::string body;
    int32_t error;
    Outcome outcome;
    int result;
};

std::vector<AnswerCase> AnswerCases()
{
    std::string valid = EncodePushMessage(push_test::AnswerText());
    std::vector<AnswerCase> cases = {
        {"ValidAnswer", valid, 0, Outcome::Filled, 0},
        {"FetchFailed", "", 3, Outcome::Null, 1},
        {"FetchFailedWithBody", valid, 5, Outcome::Null, 1},
        {"OtherCode", EncodePushMessage(push_test::AnswerText({}, "B00001")), 0, Outcome::Empty, 0},
        {"CodeDiffersInCase", EncodePushMessage(push_test::AnswerText({}, "a00000")), 0, Outcome::Empty, 0},
        {"EmptyBody", "", 0, Outcome::Nothing, 1},
        // Field 16, varint 5: unknown, kept aside by the runtime.
        {"UnknownField", valid + std::string("\x80\x01\x05", 3), 0, Outcome::Filled, 0},
        {"TrailingGarbage", valid + std::string("\xFF\xFF", 2), 0, Outcome::Nothing, 1},
        {"TruncatedBody", valid.substr(0, valid.size() - 3), 0, Outcome::Nothing, 1},
        {"NotProtobuf", "<html>busy</html>", 0, Outcome::Nothing, 1},
    };
    for (const char* field : {"code", "is_show", "push_id", "base_info", "inner_base_info", "channel_id", "album_id",
                              "tv_id", "v_id", "key", "value"}) {
        cases.push_back({field, EncodePushMessage(push_test::AnswerText({field})), 0, Outcome::Nothing, 1});
    }
    return cases;
}

TEST(PushMessageParserTest, AnswersReachTheHandlerAndThePingbacks)
{
    for (const AnswerCase& c : AnswerCases()) {
        SCOPED_TRACE(c.name);
        PingbackQueries();
        RecordingHandler handler;
        {
            CPushMessageParser parser(&handler);
            Complete(&parser, c.error, c.body);
        }
        if (c.outcome == Outcome::Nothing) {
            EXPECT_TRUE(handler.calls.empty());
        } else {
            ASSERT_EQ(1u, handler.calls.size());
            const Heard& heard = handler.calls[0];
            EXPECT_EQ(100, heard.type);
            EXPECT_EQ(7, heard.extra);
            EXPECT_EQ(c.outcome != Outcome::Null, heard.hasRecord);
            if (c.outcome == Outcome::Empty) {
                EXPECT_FALSE(heard.record.is_show);
                EXPECT_EQ(0, heard.record.push_id);
                EXPECT_TRUE(heard.record.content.title.empty());
            }
            if (c.outcome == Outcome::Filled) {
                EXPECT_TRUE(heard.record.is_show);
                EXPECT_EQ(1234567890123, heard.record.push_id);
            }
        }
        std::string result = std::to_string(c.result);
        EXPECT_EQ((std::vector<std::string>{"type=91&result=" + result, "rt=10&ri=21&td=42&result=" + result}),
                  PingbackQueries());
    }
}

TEST(PushMessageParserTest, FillsEveryFieldOfTheRecord)
{
    RecordingHandler handler;
    CPushMessageParser parser(&handler);
    Complete(&parser, 0, EncodePushMessage(push_test::AnswerText()));
    ASSERT_EQ(1u, handler.calls.size());
    const sPushInfo& info = handler.calls[0].record;
    const sPushBaseInfo& base = info.content.base;
    EXPECT_EQ(u"\u6807\u9898 title", info.content.title);
    EXPECT_EQ(u"\u5185\u5BB9 text", info.content.text);
    EXPECT_EQ(3000000001, base.album_id);
    EXPECT_EQ(-4000000002, base.tv_id);
    EXPECT_EQ(-5, base.source_code);
    EXPECT_EQ(2, base.channel_id);
    EXPECT_EQ(1, base.purchase_type);
    EXPECT_EQ(12, base.videoCount);
    EXPECT_EQ(2014, base.tv_year);
    EXPECT_TRUE(base.sd);
    EXPECT_TRUE(base.is_download);
    EXPECT_TRUE(base.is_1080p);
    EXPECT_EQ("vid42", base.v_id);
    EXPECT_EQ("http://img.vexa.invalid/p.jpg", base.pic_url);
    EXPECT_EQ(u"source", base.source_name);
    EXPECT_EQ(u"\u4E13\u8F91", base.album_name);
    EXPECT_EQ(u"\u770B\u70B9", base.focus);
}

TEST(PushMessageParserTest, TitleTextsAreCutAtNulAndKeepBadBytesAsReplacement)
{
    struct Case {
        const char* name;
        std::string title;
        std::u16string expected;
    } cases[] = {
        {"Nul", "ab\\000cd", u"ab"},
        {"InvalidUtf8", "ok\\377ok", u"ok\uFFFDok"},
        {"FourByte", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        CPushMessageParser parser(&handler);
        Complete(&parser, 0, EncodePushMessage(push_test::AnswerText({}, "A00000", c.title)));
        ASSERT_EQ(1u, handler.calls.size());
        EXPECT_EQ(c.expected, handler.calls[0].record.content.title);
    }
}

TEST(PushMessageParserTest, TvYearTakesTheLeadingDigits)
{
    struct Case {
        const char* year;
        int32_t expected;
    } cases[] = {{"2014", 2014}, {"2014-05", 2014}, {"", 0}, {"unknown", 0}, {"99999999999", 999999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        std::string text = push_test::AnswerText();
        size_t at = text.find("tv_year: \"2014\"");
        text.replace(at, 15, std::string("tv_year: \"") + c.year + "\"");
        RecordingHandler handler;
        CPushMessageParser parser(&handler);
        Complete(&parser, 0, EncodePushMessage(text));
        ASSERT_EQ(1u, handler.calls.size());
        EXPECT_EQ(c.expected, handler.calls[0].record.content.base.tv_year);
    }
}

TEST(PushMessageParserTest, AnExceptionInTheHandlerStaysInside)
{
    PingbackQueries();
    RecordingHandler handler;
    handler.throwInside = true;
    CPushMessageParser parser(&handler);
    Complete(&parser, 0, EncodePushMessage(push_test::AnswerText()));
    EXPECT_EQ(1u, handler.calls.size());
    EXPECT_EQ((std::vector<std::string>{"type=91&result=0", "rt=10&ri=21&td=42&result=0"}), PingbackQueries());
}

TEST(PushMessageParserTest, RequestUrlEncodesTheUidAndWritesTheIdInFull)
{
    struct Case {
        const char* name;
        std::string uid;
        int64_t id;
        const char* expected;
    } cases[] = {
        {"Plain", "abc123XYZ", 0, "B/popup/index?rltfmt=pb&uid=abc123XYZ&id=0"},
        {"SpaceAndAmpersand", "a b&c", 5, "B/popup/index?rltfmt=pb&uid=a%20b%26c&id=5"},
        {"Unreserved", "-._~", 1, "B/popup/index?rltfmt=pb&uid=-._~&id=1"},
        {"EqualsPlusNewline", "x=1+\r\n", 1, "B/popup/index?rltfmt=pb&uid=x%3D1%2B%0D%0A&id=1"},
        {"Utf8", "\xE7\x94\xA8", 1, "B/popup/index?rltfmt=pb&uid=%E7%94%A8&id=1"},
        {"Empty", "", 1, "B/popup/index?rltfmt=pb&uid=&id=1"},
        {"MinusOne", "u", -1, "B/popup/index?rltfmt=pb&uid=u&id=-1"},
        {"Largest", "u", INT64_MAX, "B/popup/index?rltfmt=pb&uid=u&id=9223372036854775807"},
        {"Smallest", "u", INT64_MIN, "B/popup/index?rltfmt=pb&uid=u&id=-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, CPushMessageParser::MakeRequestUrl("B", c.uid, c.id));
    }
}

TEST(PushMessageParserTest, SendRequestFetchesFromThePushServer)
{
    std::string body = EncodePushMessage(push_test::AnswerText());
    LoopbackHttpServer server([&](const std::string&) { return LoopbackHttpServer::Ok(body); });
    setenv("VEXA_PUSH_SERVER_BASE", server.BaseUrl().c_str(), 1);
    PingbackQueries();
    CTaskModule::StartRecording();
    CTaskModule::TakeRecorded();
    RecordingHandler handler;
    {
        CPushMessageParser parser(&handler);
        parser.SendRequest("user 1", 99, 100, 0);
        ASSERT_TRUE(server.WaitForRequests(1, 10000));
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(handler.mutex);
                if (!handler.calls.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"/popup/index?rltfmt=pb&uid=user%201&id=99"}), server.Targets());
    // The fetcher's defaults: a stalled push server ends the fetch after 15 s, a long answer at 1 MiB.
    std::vector<CNetRequest> requests = CTaskModule::TakeRecorded();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(15000, requests[0].timeoutMs);
    EXPECT_EQ(1024u * 1024u, requests[0].maxBodyBytes);
    ASSERT_EQ(1u, handler.calls.size());
    EXPECT_EQ(1234567890123, handler.calls[0].record.push_id);
    std::vector<std::string> queries = PingbackQueries();
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ("type=91&result=0", queries[0]);
    EXPECT_THAT(queries[1], testing::StartsWith("rt=10&ri=21&td="));
}

TEST(PushMessageParserTest, DestroyingTheParserEndsAPendingFetchWithoutCompletion)
{
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::kHold; });
    setenv("VEXA_PUSH_SERVER_BASE", server.BaseUrl().c_str(), 1);
    PingbackQueries();
    RecordingHandler handler;
    {
        CPushMessageParser parser(&handler);
        parser.SendRequest("u", 1, 100, 0);
        ASSERT_TRUE(server.WaitForRequests(1, 10000));
    }
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(PingbackQueries().empty());
}

}  // namespace
