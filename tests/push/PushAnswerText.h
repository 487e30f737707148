// Push answers as protobuf text, with any field left out, for protoc to encode.
#pragma once

#include <set>
#include <string>

namespace push_test {

// A full, valid answer with non-ASCII texts. Names in omit leave out that field ("base_info" the
// whole item, "inner_base_info" its video, "key"/"value" those of the key-value entry).
inline std::string AnswerText(const std::set<std::string>& omit = {}, const std::string& code = "A00000",
                              const std::string& title = "\xE6\xA0\x87\xE9\xA2\x98 title")
{
    auto field = [&](const std::string& name, const std::string& value) {
        return omit.count(name) != 0 ? std::string() : name + ": " + value + "\n";
    };
    std::string video = field("channel_id", "2") + field("album_id", "3000000001") + field("tv_id", "-4000000002") +
                        field("v_id", "\"vid42\"") + field("album_name", "\"\xE4\xB8\x93\xE8\xBE\x91\"") +
                        field("focus", "\"\xE7\x9C\x8B\xE7\x82\xB9\"") + field("source_name", "\"source\"") +
                        field("source_code", "-5") + field("sd", "true") + field("purchase_type", "1") +
                        field("pic_url", "\"http://img.vexa.invalid/p.jpg\"") + field("videoCount", "12") +
                        field("is_download", "true") + field("tv_year", "\"2014\"") + field("is_1080p", "true");
    std::string item;
    if (omit.count("inner_base_info") == 0)
        item += "base_info {\n" + video + "}\n";
    item += field("extend1", "\"" + title + "\"") + field("extend2", "\"\xE5\x86\x85\xE5\xAE\xB9 text\"") +
            field("extend3", "\"ignored\"") + field("online_status", "1") + "extend_keyvalue {\n" + field("key", "\"k\"") +
            field("value", "\"v\"") + "}\n";
    std::string text = field("code", "\"" + code + "\"") + field("is_show", "true") + field("push_id", "1234567890123");
    if (omit.count("base_info") == 0)
        text += "base_info {\n" + item + "}\n";
    return text;
}

}  // namespace push_test
