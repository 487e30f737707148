#include "framework/ChunkDecoder.h"

#include <gtest/gtest.h>

#include "framework/FrameworkError.h"
#include "framework/HttpLimits.h"

using framework::ChunkDecoder;
namespace error = framework::error;

namespace {

struct Outcome {
    ChunkDecoder::Status status;
    std::string body;
    boost::system::error_code error;
    size_t left;  // input bytes not used when decoding stopped
};

// Feeds text in pieces of the given size until Done, Failed, or the input runs out.
Outcome Decode(const std::string& text, size_t pieceSize)
{
    ChunkDecoder decoder;
    Outcome outcome{ChunkDecoder::NeedMore, "", {}, 0};
    size_t at = 0;
    std::string pending;
    while (true) {
        size_t used = 0;
        std::string piece;
        ChunkDecoder::Status status = decoder.Next(pending.data(), pending.size(), &used, piece, outcome.error);
        pending.erase(0, used);
        if (status == ChunkDecoder::Piece) {
            outcome.body += piece;
            continue;
        }
        if (status != ChunkDecoder::NeedMore || at >= text.size()) {
            outcome.status = status;
            outcome.left = pending.size() + (text.size() - at);
            return outcome;
        }
        pending += text.substr(at, pieceSize);
        at += std::min(pieceSize, text.size() - at);
    }
}

struct ChunkCase {
    const char* name;
    std::string wire;
    ChunkDecoder::Status status;
    std::string body;
    framework::error::HttpError error;  // meaningful when Failed
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class ChunkDecoderTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkDecoderTest, WholeAndByteByByte)
{
    const ChunkCase& c = GetParam();
    for (size_t pieceSize : {c.wire.size() + 1, size_t(1), size_t(3)}) {
        Outcome outcome = Decode(c.wire, pieceSize);
        EXPECT_EQ(c.status, outcome.status) << "pieces of " << pieceSize;
        if (c.status == ChunkDecoder::Done) {
            EXPECT_EQ(c.body, outcome.body) << "pieces of " << pieceSize;
            EXPECT_EQ(0u, outcome.left);
        }
        if (c.status == ChunkDecoder::Failed) {
            EXPECT_EQ(boost::system::error_code(c.error), outcome.error) << "pieces of " << pieceSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkDecoderTest,
    ::testing::Values(
        ChunkCase{"TwoChunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", ChunkDecoder::Done, "hello world", {}},
        ChunkCase{"UpperHexAndExtension", "A;name=v\r\n0123456789\r\n0\r\n\r\n", ChunkDecoder::Done, "0123456789", {}},
        ChunkCase{"BlankBeforeExtension", "3 ;x\r\nabc\r\n0\r\n\r\n", ChunkDecoder::Done, "abc", {}},
        ChunkCase{"Trailers", "3\r\nabc\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\n", ChunkDecoder::Done, "abc", {}},
        ChunkCase{"EmptyBody", "0\r\n\r\n", ChunkDecoder::Done, "", {}},
        ChunkCase{"CrLfInsideData", "4\r\n\r\n\r\n\r\n0\r\n\r\n", ChunkDecoder::Done, "\r\n\r\n", {}},
        ChunkCase{"Truncated", "5\r\nhel", ChunkDecoder::NeedMore, "", {}},
        ChunkCase{"NoFinalChunk", "3\r\nabc\r\n", ChunkDecoder::NeedMore, "", {}},
        ChunkCase{"GarbageSize", "zz\r\nabc\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"EmptySizeLine", "\r\nabc\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"JunkAfterSize", "3x\r\nabc\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"NegativeSize", "-3\r\nabc\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"SizeOverflows64Bits", "1ffffffffffffffff\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"SizeWraps32Bits", "100000003\r\nabc\r\n", ChunkDecoder::Failed, "", error::body_too_large},
        ChunkCase{"BareLineFeed", "3\nabc\r\n0\r\n\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"MissingCrLfAfterData", "3\r\nabcX\r\n0\r\n\r\n", ChunkDecoder::Failed, "", error::bad_chunk},
        ChunkCase{"ChunkAtTheCap", "a00000\r\n", ChunkDecoder::Failed, "", error::body_too_large},
        ChunkCase{"OverlongSizeLine", "1;" + std::string(5000, 'e') + "\r\n", ChunkDecoder::Failed, "",
                  error::bad_chunk}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(ChunkDecoderCapTest, ManyChunksAddUpToTheCap)
{
    // Two chunks of 5 MiB: the second reaches 10 MiB and is refused before its data comes.
    std::string wire = "500000\r\n" + std::string(0x500000, 'a') + "\r\n500000\r\n";
    Outcome outcome = Decode(wire, 65536);
    EXPECT_EQ(ChunkDecoder::Failed, outcome.status);
    EXPECT_EQ(boost::system::error_code(error::body_too_large), outcome.error);
    EXPECT_EQ(size_t(0x500000), outcome.body.size());
}

TEST(ChunkDecoderCapTest, OneByteBelowTheCapPasses)
{
    std::string wire = "9fffff\r\n" + std::string(framework::MaxBodyBytes - 1, 'q') + "\r\n0\r\n\r\n";
    Outcome outcome = Decode(wire, 1 << 20);
    EXPECT_EQ(ChunkDecoder::Done, outcome.status);
    EXPECT_EQ(size_t(framework::MaxBodyBytes - 1), outcome.body.size());
}

}  // namespace
