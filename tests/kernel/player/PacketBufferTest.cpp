#include "kernel/player/PacketBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/player/PacketCursor.h"
#include "tests/kernel/KernelLogCapture.h"

namespace {

std::string BigEndian(uint32_t value)
{
    std::string out(4, '\0');
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
    return out;
}

// A packet head and payload exactly as given, consistent or not.
std::string Frame(uint8_t flag, uint32_t body, uint32_t textLength, const std::string& payload)
{
    return std::string(1, static_cast<char>(flag)) + BigEndian(body) + BigEndian(textLength) + payload;
}

std::string Good(const std::string& text) { return Frame(0, static_cast<uint32_t>(text.size() + 4), static_cast<uint32_t>(text.size()), text); }

const std::string A = "<invoke name=\"A\"/>";
const std::string B = "<invoke name=\"Bb\"/>";
const std::string C = "<invoke name=\"Ccc\"/>";

struct FrameCase {
    const char* name;
    std::string stream;
    std::vector<int> blocks;  // block sizes; the last block takes whatever is left
    std::vector<std::string> texts;
    bool refused;
    int leftover;             // bytes held in the buffer afterwards
    std::string logged;       // a piece of the kernel log, or ""
};

std::vector<FrameCase> Cases()
{
    const std::string three = Good(A) + Good(B) + Good(C);
    const int twoAndAHalf = static_cast<int>(Good(A).size() + Good(B).size() + Good(C).size() / 2);
    std::vector<int> ones(Good(A).size(), 1);
    return {
        {"OneBytePerBlock", Good(A), ones, {A}, false, 0, ""},
        {"TwoAndAHalfPackets", three.substr(0, twoAndAHalf), {twoAndAHalf}, {A, B}, false,
         static_cast<int>(Good(C).size() / 2), ""},
        {"TwoAndAHalfThenTheRest", three, {twoAndAHalf, 1000}, {A, B, C}, false, 0, ""},
        {"HeadSplitThreeAndRest", Good(A), {3, 1000}, {A}, false, 0, ""},
        {"HeadSplitAfterFlagAndLength", Good(A) + Good(B), {5, 1, 1000}, {A, B}, false, 0, ""},
        {"FlagTwoIsLoggedAndRead", Frame(2, A.size() + 4, A.size(), A), {1000}, {A}, false, 0,
         "[Error] packet head flag 2 is invalid"},
        {"FlagFFIsLoggedAsMinusOne", Frame(0xFF, A.size() + 4, A.size(), A), {1000}, {A}, false, 0,
         "[Error] packet head flag -1 is invalid"},
        {"TextLengthFourShort", Frame(0, A.size() + 4, A.size() - 4, A), {1000}, {A.substr(0, A.size() - 4)}, false, 0,
         "command body length is " + std::to_string(A.size() - 4) + ", but packet body length is " +
             std::to_string(A.size() + 4)},
        {"TextLengthBeyondThePacket", Frame(0, A.size() + 4, 1000000, A) + Good(B), {1000}, {A, B}, false, 0,
         "command body length is 1000000"},
        {"EmptyBody", Frame(0, 4, 0, "") + Good(B), {1000}, {"", B}, false, 0, ""},
        {"BodyBelowFour", Frame(0, 3, 0, "abc") + Good(B), {1000}, {}, true, 0, "packet body length 3 is out of range"},
        {"NegativeBody", Frame(0, 0xFFFFFFFF, 0, "") + Good(B), {1000}, {}, true, 0,
         "packet body length -1 is out of range"},
        {"BodyAboveTheCap", Frame(0, 1025, 1021, std::string(1021, 'x')), {1000}, {}, true, 0,
         "packet body length 1025 is out of range"},
        {"BodyAtTheCap", Frame(0, 1024, 1020, std::string(1020, 'x')), {300, 300, 1000}, {std::string(1020, 'x')}, false,
         0, ""},
        {"RefusedAfterAGoodPacket", Good(A) + Frame(0, 2, 0, ""), {1000}, {A}, true, 0, "out of range"},
    };
}

class ExtractPacketTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ExtractPacketTest, CutsPacketsOutOfBlocks)
{
    KernelLogCapture log;
    const FrameCase& c = GetParam();
    PacketBuffer buffer(64, 1024);
    std::vector<std::string> texts;
    bool refused = false;
    size_t pos = 0;
    for (size_t b = 0; b < c.blocks.size() && pos < c.stream.size() && !refused; ++b) {
        size_t size = b + 1 == c.blocks.size() ? c.stream.size() - pos : std::min<size_t>(c.blocks[b], c.stream.size() - pos);
        std::string block = c.stream.substr(pos, size);
        pos += size;
        PacketCursor cursor;
        cursor.data = block.data();
        cursor.remaining = static_cast<int>(block.size());
        while (cursor.remaining > 0) {
            std::string text;
            PacketStatus status = ExtractPacket(buffer, cursor, text);
            if (status == PacketStatus::Complete)
                texts.push_back(text);
            if (status == PacketStatus::Refused) {
                refused = true;
                break;
            }
            EXPECT_EQ(static_cast<int>(block.size()), cursor.offset + cursor.remaining);
        }
    }
    EXPECT_EQ(c.texts, texts);
    EXPECT_EQ(c.refused, refused);
    EXPECT_EQ(c.leftover, buffer.length);
    if (!c.logged.empty()) {
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    } else {
        EXPECT_EQ("", log.Text());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractPacketTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST(PacketBufferTest, ALongPacketReservesItsSizeOnce)
{
    KernelLogCapture log;
    const std::string text(100000, 'z');
    const std::string packet = Good(text);
    PacketBuffer buffer(16, 1 << 20);
    const char* reserved = nullptr;
    std::string out;
    PacketStatus status = PacketStatus::Incomplete;
    for (size_t pos = 0; pos < packet.size(); pos += 1000) {
        std::string block = packet.substr(pos, 1000);
        PacketCursor cursor;
        cursor.data = block.data();
        cursor.remaining = static_cast<int>(block.size());
        status = ExtractPacket(buffer, cursor, out);
        if (reserved == nullptr) {
            reserved = buffer.data.get();
            EXPECT_EQ(static_cast<int>(packet.size()), buffer.capacity);
        }
        EXPECT_EQ(reserved, buffer.data.get());
    }
    EXPECT_EQ(PacketStatus::Complete, status);
    EXPECT_EQ(text, out);
    EXPECT_EQ(static_cast<int>(packet.size()), buffer.capacity);  // kept for the next packets
}

TEST(PacketBufferTest, AppendGrowsToExactlyWhatItHolds)
{
    PacketBuffer buffer(8, 1024);
    AppendPacketData(buffer, 6, "abcdef");
    EXPECT_EQ(8, buffer.capacity);
    AppendPacketData(buffer, 5, "ghijk");
    EXPECT_EQ(11, buffer.capacity);
    EXPECT_EQ("abcdefghijk", std::string(buffer.data.get(), buffer.length));
}

}  // namespace
