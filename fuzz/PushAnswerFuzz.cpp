// Fuzz target: the push server's answer (a protobuf message) through the plug-in's parser, and the
// page data built from what it accepted.
// Property: the page data is one JSON object whose texts are the answer's (invalid UTF-8 in the
// answer becomes U+FFFD, as the page receives it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

#include "FuzzInput.h"
#include "host/nexlet/CResourceArg.h"
#include "push/CPushMessageParser.h"
#include "push/PushPageData.h"
#include "push/WideText.h"
#include "push/sPushInfo.h"

namespace {

// The conversions stop at a NUL, the page data's JSON carries one escaped: convert piece by piece.
std::string AsThePageGetsIt(const std::string& utf8)
{
    std::string out;
    size_t start = 0;
    for (size_t nul; (nul = utf8.find('\0', start)) != std::string::npos; start = nul + 1)
        out += WideToUtf8(Utf8ToWide(utf8.substr(start, nul - start))) + '\0';
    return out + WideToUtf8(Utf8ToWide(utf8.substr(start)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CPushMessageParser* parser = new CPushMessageParser(nullptr);
    CResourceArg arg(1, 2, 0, 0);
    arg.SetBody(std::string(reinterpret_cast<const char*>(data), size));
    sPushInfo info;
    if (!parser->Parse(&arg, &info, 0))
        return 0;
    const std::string page = WideToUtf8(BuildPushPageData(info));
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(page.data(), page.data() + page.size(), &root, &errors) || !root.isObject())
        fuzzing::PropertyFailed();
    const Json::Value& base = root["baseinfo"];
    if (root["title"].asString() != WideToUtf8(info.content.title) ||
        root["content"].asString() != WideToUtf8(info.content.text) || !base.isObject() ||
        base["v_id"].asString() != AsThePageGetsIt(info.content.base.v_id) ||
        base["pic_url"].asString() != AsThePageGetsIt(info.content.base.pic_url) ||
        base["tv_id"].asInt64() != info.content.base.tv_id)
        fuzzing::PropertyFailed();
    return 0;
}
