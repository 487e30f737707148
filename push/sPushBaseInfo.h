// The pushed video.
#pragma once

#include <cstdint>
#include <string>

struct sPushBaseInfo {
    int64_t album_id = 0;
    int64_t tv_id = 0;
    int64_t source_code = 0;
    int32_t channel_id = 0;
    int32_t purchase_type = 0;
    int32_t videoCount = 0;
    // The year's leading decimal digits on the wire ("2014", "2014-05"); 0 without any.
    int32_t tv_year = 0;
    bool sd = false;
    bool is_download = false;
    bool is_1080p = false;
    // Bytes as received.
    std::string v_id;
    std::string pic_url;
    std::u16string source_name;
    std::u16string album_name;
    std::u16string focus;
};
