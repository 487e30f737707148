#include "push/PushPageData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "push/WideText.h"
#include "push/sPushInfo.h"

namespace {

sPushInfo Answer()
{
    sPushInfo info;
    info.is_show = true;
    info.push_id = 9;
    info.content.title = u"\u70ED\u70B9 \"quoted\"";
    info.content.text = u"line\nnext";
    sPushBaseInfo& base = info.content.base;
    base.channel_id = -2;
    base.album_id = INT64_MAX;
    base.tv_id = 5000000000;
    base.source_code = -5;
    base.purchase_type = 1;
    base.videoCount = 30;
    base.tv_year = 2014;
    base.sd = true;
    base.is_download = false;
    base.is_1080p = true;
    base.v_id = "vid";
    base.pic_url = "http://img/p.jpg";
    base.source_name = u"src";
    base.album_name = u"\u4E13\u8F91";
    base.focus = u"";
    return info;
}

TEST(PushPageDataTest, CarriesTheAnswerAsCompactJson)
{
    std::string text = WideToUtf8(BuildPushPageData(Answer()));
    ASSERT_EQ('\n', text.back());
    EXPECT_THAT(text.substr(0, text.size() - 1), testing::Not(testing::HasSubstr("\n")));
    // Non-ASCII text stays UTF-8 inside the JSON.
    EXPECT_THAT(text, testing::HasSubstr("\xE7\x83\xAD\xE7\x82\xB9"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("\\u")));

    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(text);
    ASSERT_TRUE(Json::parseFromStream(reader, in, &root, &errors)) << errors;
    EXPECT_EQ((std::vector<std::string>{"baseinfo", "content", "title"}), root.getMemberNames());
    EXPECT_EQ("\xE7\x83\xAD\xE7\x82\xB9 \"quoted\"", root["title"].asString());
    EXPECT_EQ("line\nnext", root["content"].asString());
    const Json::Value& base = root["baseinfo"];
    EXPECT_EQ(15u, base.size());
    EXPECT_EQ(-2, base["channel_id"].asInt());
    EXPECT_EQ(INT64_MAX, base["album_id"].asInt64());
    EXPECT_EQ(5000000000, base["tv_id"].asInt64());
    EXPECT_EQ("vid", base["v_id"].asString());
    EXPECT_EQ("\xE4\xB8\x93\xE8\xBE\x91", base["album_name"].asString());
    EXPECT_EQ("", base["focus"].asString());
    EXPECT_EQ("src", base["source_name"].asString());
    EXPECT_EQ(-5, base["source_code"].asInt64());
    EXPECT_TRUE(base["sd"].isBool() && base["sd"].asBool());
    EXPECT_EQ(1, base["purchase_type"].asInt());
    EXPECT_EQ("http://img/p.jpg", base["pic_url"].asString());
    EXPECT_EQ(30, base["videoCount"].asInt());
    EXPECT_TRUE(base["is_download"].isBool() && !base["is_download"].asBool());
    EXPECT_EQ(2014, base["tv_year"].asInt());
    EXPECT_TRUE(base["is_1080p"].asBool());
}

}  // namespace
