#include "PushPageData.h"

#include <json/json.h>

#include "WideText.h"
#include "sPushInfo.h"

std::u16string BuildPushPageData(const sPushInfo& info)
{
    const sPushBaseInfo& base = info.content.base;
    Json::Value baseinfo(Json::objectValue);
    baseinfo["channel_id"] = base.channel_id;
    baseinfo["album_id"] = Json::Int64(base.album_id);
    baseinfo["tv_id"] = Json::Int64(base.tv_id);
    baseinfo["v_id"] = base.v_id;
    baseinfo["album_name"] = WideToUtf8(base.album_name);
    baseinfo["focus"] = WideToUtf8(base.focus);
    baseinfo["source_name"] = WideToUtf8(base.source_name);
    baseinfo["source_code"] = Json::Int64(base.source_code);
    baseinfo["sd"] = base.sd;
    baseinfo["purchase_type"] = base.purchase_type;
    baseinfo["pic_url"] = base.pic_url;
    baseinfo["videoCount"] = base.videoCount;
    baseinfo["is_download"] = base.is_download;
    baseinfo["tv_year"] = base.tv_year;
    baseinfo["is_1080p"] = base.is_1080p;

    Json::Value root(Json::objectValue);
    root["baseinfo"] = baseinfo;
    root["title"] = WideToUtf8(info.content.title);
    root["content"] = WideToUtf8(info.content.text);

    // Compact as the fast writer writes it (one line and a newline), but with text left in UTF-8
    // rather than escaped, so the page gets the characters themselves.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Utf8ToWide(Json::writeString(builder, root) + "\n");
}
