#include "kernel/media/ResourceModel.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernel/player/LeadingNumber.h"
#include "tests/kernel/PythonFixture.h"
#include "tests/support/ZnbJsonReference.h"

namespace {

std::string DescribeSegments(const Stream& stream)
{
    std::ostringstream out;
    for (const Segment& s : stream.segments) {
        out << " (" << s.index << " " << s.link << " b=" << s.bytes << " d=" << s.duration << " s=" << s.start << ")";
    }
    return out.str();
}

std::string Describe(const std::vector<Track>& tracks)
{
    std::ostringstream out;
    for (const Track& t : tracks) {
        out << "[track " << t.id << " " << t.lid << " " << t.pre;
        for (const Stream& s : t.streams)
            out << " {stream " << s.bid << " " << s.vid << " " << s.mu << DescribeSegments(s) << "}";
        out << "]";
    }
    return out.str();
}

struct ZnbCase {
    const char* name;
    std::string python;  // a Python value written with json.dumps; empty: use raw
    std::string raw;
    bool ok;
    std::string tracks;
};

std::vector<ZnbCase> ZnbCases()
{
    return {
        {"NoTkl", "{}", "", true, ""},
        {"TklObject", "{'tkl': {}}", "", false, ""},
        {"TklNumber", "{'tkl': 5}", "", false, ""},
        {"VsObject", "{'tkl': [{'vs': {'a': 1}}]}", "", false, ""},
        {"FsNumber", "{'tkl': [{'vs': [{'fs': 3}]}]}", "", false, ""},
        {"TrackNotObject", "{'tkl': [5]}", "", false, ""},
        {"TopLevelArray", "[1, 2]", "", false, ""},
        {"TrackWithoutVs", "{'tkl': [{'id': 1, 'lid': 2, 'pre': True}]}", "", true, "[track 1 2 1]"},
        {"StreamWithoutFs", "{'tkl': [{'lid': 2, 'vs': [{'bid': 4, 'vid': 'v1', 'mu': 'm'}]}]}", "", true,
         "[track 0 2 0 {stream 4 v1 \"m\"}]"},
        {"VidNumberAndMissingTexts", "{'tkl': [{'vs': [{'vid': 123, 'fs': [{'b': 1, 'd': 2}]}, {'fs': [{}]}]}]}", "",
         true, "[track 0 0 0 {stream 0 123 null (0 null b=1 d=2 s=0)} {stream 0 null null (0 null b=0 d=0 s=0)}]"},
        {"DecimalsReadAsZero", "{'tkl': [{'vs': [{'vid': 'a', 'fs': [{'l': '/x', 'b': 100.5, 'd': 10.0}]}]}]}", "", true,
         "[track 0 0 0 {stream 0 a null (0 /x b=0 d=0 s=0)}]"},
        {"StartsAndPositions",
         "{'tkl': [{'id': 7, 'lid': 1, 'vs': ["
         "{'bid': 2, 'vid': 'abc', 'fs': [{'l': '/a/0.f4v', 'b': 100, 'd': 10000}, {'l': '/a/1.f4v', 'b': 200, 'd': 10000},"
         " {'l': '/a/2.f4v', 'b': 50, 'd': 5000}]},"
         "{'bid': 3, 'vid': 'def', 'fs': [{'l': '/b/0.f4v', 'b': 9, 'd': 4000}, {'l': '/b/1.f4v', 'b': 9, 'd': 4000}]}]}]}",
         "", true,
         "[track 7 1 0 {stream 2 abc null (0 /a/0.f4v b=100 d=10000 s=0) (1 /a/1.f4v b=200 d=10000 s=10000)"
         " (2 /a/2.f4v b=50 d=5000 s=20000)} {stream 3 def null (0 /b/0.f4v b=9 d=4000 s=0)"
         " (1 /b/1.f4v b=9 d=4000 s=4000)}]"},
        {"QuotesRemovedEscapesKept", "{'tkl': [{'vs': [{'vid': 'a\"b', 'fs': [{'l': '/x\\\\y'}]}]}]}", "", true,
         "[track 0 0 0 {stream 0 a\\b null (0 /x\\\\y b=0 d=0 s=0)}]"},
        {"NonAsciiEscapesBecomeUtf8", "{'tkl': [{'vs': [{'vid': 'caf\\u00e9', 'fs': []}]}]}", "", true,
         "[track 0 0 0 {stream 0 caf\xC3\xA9 null}]"},
        {"NumbersSaturate", "{'tkl': [{'id': 99999999999, 'lid': -99999999999, 'vs': [{'fs': [{'b': 5000000000, 'd': 99999999999}]}]}]}",
         "", true, "[track 2147483647 -2147483648 0 {stream 0 null null (0 null b=2147483647 d=2147483647 s=0)}]"},
        {"StartsOverflow", "{'tkl': [{'vs': [{'fs': [{'d': 2147483647}, {'d': 1}]}]}]}", "", false, ""},
        {"StartsOverflowThroughSaturatedDurations", "{'tkl': [{'vs': [{'fs': [{'d': 10**12}, {'d': 10**12}]}]}]}", "", false, ""},
        {"DuplicateMembersTheLastCountsTextsAsWritten", "",
         R"({"tkl":5,"tkl":[{"vs":{},"vs":[{"vid":{"b":[1,2.50,true,null],"a":"x\"y"},"mu":"\ud83d\ude00",)"
         R"("fs":[{"l":"/1","l":"/2","b":-0,"d":1e3}]}]}]})",
         true, "[track 0 0 0 {stream 0 {a:x\\y,b:[1,2.50,true,null]} \"\xF0\x9F\x98\x80\" (0 /2 b=0 d=0 s=0)}]"},
        {"LoneHighSurrogate", "", R"({"tkl":[{"vs":[{"vid":"\ud83d"}]}]})", false, ""},
        {"TooDeep", "", "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", false, ""},
        {"NotJson", "", "{\"tkl\": [", false, ""},
        {"TrailingGarbage", "", "{\"tkl\": []} x", false, ""},
        {"Empty", "", "", false, ""},
    };
}

class ParseZnbJsonTest : public ::testing::TestWithParam<ZnbCase> {};

TEST_P(ParseZnbJsonTest, BuildsTheTrackList)
{
    const ZnbCase& c = GetParam();
    std::string text = c.raw;
    if (!c.python.empty()) {
        std::vector<std::string> values;
        if (!PythonValues("import json", {"json.dumps(" + c.python + ")"}, values))
            GTEST_SKIP() << "python3 with its json module is not available";
        text = values[0];
    }
    std::vector<Track> tracks(2);  // whatever was there goes
    EXPECT_EQ(c.ok, ParseZnbJson(text, tracks)) << text;
    EXPECT_EQ(c.tracks, Describe(tracks)) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseZnbJsonTest, ::testing::ValuesIn(ZnbCases()),
                         [](const ::testing::TestParamInfo<ZnbCase>& info) { return info.param.name; });

// Forms the whole-text JSON reader of the description accepted beyond strict JSON, and forms it
// refused: the one-pass reader agrees on each, with the same model field by field.
struct AgreementCase {
    const char* name;
    std::string text;
    bool ok;
};

std::string Nested(int levels, const std::string& inside)
{
    return "{\"tkl\":[],\"x\":" + std::string(levels, '[') + inside + std::string(levels, ']') + "}";
}

std::string WithStream(const std::string& members) { return "{\"tkl\":[{\"vs\":[{" + members + "}]}]}"; }

std::vector<AgreementCase> AgreementCases()
{
    const std::string nul(1, '\0');
    const std::string segments = "\"fs\":[{\"l\":\"/a\",\"b\":1.5,\"d\":2000},{\"l\":2.50,\"b\":7,\"d\":1e3}]";
    return {
        {"ByteOrderMark", "\xEF\xBB\xBF" + WithStream("\"vid\":1.25,\"mu\":-0.5," + segments), true},
        {"ByteOrderMarkAfterSpace", " \xEF\xBB\xBF{\"tkl\":[]}", false},
        {"ByteOrderMarkAlone", "\xEF\xBB\xBF", false},
        {"LeadingZeros", "{\"tkl\":[{\"id\":007,\"lid\":-01,\"vs\":[{\"bid\":00,\"vid\":00.50,\"mu\":0012,\"fs\":[{\"d\":0010}]}]}]}", true},
        {"ManyLeadingZeros", WithStream("\"vid\":" + std::string(400, '0') + "1"), true},
        {"FractionWithoutDigits", WithStream("\"bid\":1.,\"vid\":1.,\"mu\":-1.e2,\"fs\":[{\"d\":10.,\"b\":3}]"), true},
        {"MinusAlone", WithStream("\"bid\":-,\"vid\":-,\"mu\":-.5"), true},
        {"PlusSign", WithStream("\"bid\":+7,\"vid\":+9007199254740993,\"mu\":+1.5,\"fs\":[{\"d\":+99999999999999999999}]"), true},
        {"TrailingNul", "{\"tkl\":[{\"id\":3}]}" + nul, true},
        {"TrailingNulThenAnything", "{\"tkl\":[{\"id\":3}]} " + nul + " {]x", true},
        {"NulInside", "{\"tkl\":[{\"id\":3" + nul + "}]}", false},
        {"NulFirst", nul + "{\"tkl\":[]}", false},
        {"CommentsAfterValuesAndBeforeNames",
         "{/*a*/\"tkl\":[{\"id\":1 // b\n,\"vs\":[{\"vid\":\"v\"/*c*/}/*d*/]}//e\r\n]}", true},
        {"CommentBeforeValue", "{\"tkl\": /*a*/ []}", false},
        {"CommentBeforeArrayElement", "{\"tkl\":[/*a*/]}", false},
        {"CommentAfterRoot", "{\"tkl\":[]} /*a*/", false},
        {"UnclosedComment", "{\"tkl\":[] /*a}", false},
        {"AnyTokenAfterAComment", "{\"tkl\":[{\"id\":1}] /*a*/ 5 \"lid\":2}", true},
        {"TrailingCommaAfterEmptyName", "{\"tkl\":[{\"id\":4}],\"\":1,}", true},
        {"TrailingCommaAfterName", "{\"tkl\":[],\"a\":1,}", false},
        {"TrailingCommaInArray", "{\"tkl\":[{},]}", false},
        {"HighSurrogateWithAnyEscape", WithStream("\"vid\":\"\\ud800\\u0041\",\"mu\":\"\\udbff\\uffff\""), true},
        {"LoneLowSurrogate", WithStream("\"vid\":\"\\udc00\""), true},
        {"ExponentWithoutDigits", WithStream("\"vid\":1e"), false},
        {"SignedExponentWithoutDigits", WithStream("\"vid\":1E+"), false},
        {"PlusAlone", WithStream("\"vid\":+"), false},
        {"InfiniteNumber", WithStream("\"vid\":1e999"), false},
        {"InfiniteInteger", WithStream("\"bid\":1" + std::string(400, '0')), false},
        {"VanishingNumber", WithStream("\"vid\":1e-400,\"bid\":-1e-400"), true},
        {"FractionWithoutInteger", WithStream("\"vid\":.5"), false},
        {"HexNumber", WithStream("\"bid\":0x1"), false},
        // The root object is the first container.
        {"DepthLimitWithAValue", Nested(126, "1"), true},
        {"DepthLimitPassedByAValue", Nested(127, "1"), false},
        {"DepthLimitEmpty", Nested(127, ""), true},
        {"DepthLimitPassedEmpty", Nested(128, ""), false},
    };
}

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class ParseZnbJsonAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(ParseZnbJsonAgreementTest, GivesTheWholeTextReadersModel)
{
    const AgreementCase& c = GetParam();
    std::vector<Track> expected;
    ASSERT_EQ(c.ok, testing_support::ReferenceZnbModel(c.text, expected)) << "the case's own premise";
    std::vector<Track> tracks(1);
    EXPECT_EQ(c.ok, ParseZnbJson(c.text, tracks));
    EXPECT_EQ("", testing_support::ModelDifference(expected, tracks)) << Describe(expected) << "\n" << Describe(tracks);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseZnbJsonAgreementTest, ::testing::ValuesIn(AgreementCases()),
                         [](const ::testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

// What a description's model costs: the stream's vid once, whatever its length and the number
// of segments; a model past the budget is refused with its reason.
struct ModelCostCase {
    const char* name;
    std::string text;
    bool ok;
    const char* reason;
};

std::string Repeated(const std::string& piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i ? "," : "") + piece;
    return out;
}

class ModelCostTest : public ::testing::TestWithParam<ModelCostCase> {};

TEST_P(ModelCostTest, StaysInProportionToTheDescriptionOrIsRefused)
{
    const ModelCostCase& c = GetParam();
    std::vector<Track> tracks;
    std::string reason;
    EXPECT_EQ(c.ok, ParseZnbJson(c.text, tracks, &reason)) << reason;
    EXPECT_EQ(c.reason, reason);
    EXPECT_LE(ModelBytes(tracks), 64 * c.text.size() + 4096);
    EXPECT_LE(ModelBytes(tracks), MaxModelBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCostTest,
    ::testing::Values(
        // A 300 KB vid with 20000 segments: 6 GB when each segment held a copy.
        ModelCostCase{"LongVidManySegments",
                      "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"" + std::string(300000, 'v') +
                          "\",\"fs\":[" + Repeated("{\"l\":\"/a\",\"b\":1,\"d\":1}", 20000) + "]}]}]}",
                      true, ""},
        // Empty streams cost far more than their three bytes each.
        ModelCostCase{"TooManyRecords", "{\"tkl\":[{\"vs\":[" + Repeated("{}", 400000) + "]}]}", false,
                      "its model would take more than 32 MiB"},
        ModelCostCase{"NotJson", "{\"tkl\":", false, "not a JSON text"},
        ModelCostCase{"WrongKind", "{\"tkl\":{}}", false, "Json instance not of type: Array"},
        ModelCostCase{"StartsPast32Bits", "{\"tkl\":[{\"vs\":[{\"fs\":[{\"d\":2147483647},{\"d\":1}]}]}]}", false,
                      "its start times pass 32 bits"}),
    [](const ::testing::TestParamInfo<ModelCostCase>& info) { return info.param.name; });

// ---- FLV metadata ----

const char* const MetaWriter = R"PY(
import sys
import xml.etree.ElementTree as ET

def meta(info=None, seqs=(), drop=(), root_tag="meta", info_tag="onMetaData"):
    root = ET.Element(root_tag)
    if info_tag is None:
        return ET.tostring(root, encoding="unicode")
    info_el = ET.SubElement(root, info_tag)
    fields = {"width": "640", "height": "360", "filesize": "123456", "duration": "25.5"}
    fields.update(info or {})
    for key, value in fields.items():
        if key in drop:
            continue
        element = ET.SubElement(info_el, key)
        if value is not None:
            element.text = value
    if "keyframesequences" not in drop:
        sequences = ET.SubElement(info_el, "keyframesequences")
        for seq in seqs:
            keyframes = ET.SubElement(sequences, "keyframes")
            if seq.get("times") is not None:
                times = ET.SubElement(keyframes, "times")
                for ident, value in seq["times"]:
                    element = ET.SubElement(times, "value")
                    if ident is not None:
                        element.set("id", ident)
                    if value is not None:
                        element.text = value
            if seq.get("positions") is not None:
                positions = ET.SubElement(keyframes, "filepositions")
                for value in seq["positions"]:
                    element = ET.SubElement(positions, "value")
                    if value is not None:
                        element.text = value
    return ET.tostring(root, encoding="unicode")

def seq(times, positions):
    return {"times": [(str(i), t) for i, t in enumerate(times)], "positions": positions}
)PY";

std::vector<Track> ThreeSegmentResource()
{
    std::vector<Track> tracks;
    EXPECT_TRUE(ParseZnbJson(
        R"({"tkl":[{"lid":1,"vs":[{"bid":5,"vid":"v","fs":[{"l":"/0","b":100,"d":10000},{"l":"/1","b":100,"d":10000},)"
        R"({"l":"/2","b":100,"d":5000}]}]}]})",
        tracks));
    return tracks;
}

std::string DescribeMeta(const Stream& stream)
{
    std::ostringstream out;
    out << stream.width << "x" << stream.height << " " << stream.filesize << " " << stream.duration;
    for (size_t i = 0; i < stream.segments.size(); ++i) {
        out << " |";
        for (const Keyframe& k : stream.segments[i].keyframes)
            out << " " << k.index << ":" << k.relTime << ":" << k.absTime << ":" << k.bytePos;
    }
    return out.str();
}

// Keyframes in every segment before the case's text is read.
const std::string Preload =
    "meta(seqs=[seq(['0', '1'], ['0', '70']), seq(['0', '2'], ['0', '80']), seq(['0', '3'], ['0', '90'])])";
const std::string Preloaded = "640x360 123456 25500 | 0:1000:1000:100 | 0:2000:12000:110 | 0:3000:23000:120";

struct MetaCase {
    const char* name;
    bool preload;
    std::string python;  // a meta(...) expression; empty for the empty text; "raw:" + text for raw text
    bool ok;
    std::string stream;
};

std::vector<MetaCase> MetaCases()
{
    return {
        {"TwoKeyframesFromThreeValues", false, "meta(seqs=[seq(['0', '2.5', '5.0'], ['13', '5000', '9000'])])", true,
         "640x360 123456 25500 | 0:2500:2500:5030 1:5000:5000:9030 | |"},
        {"AbsTimesFollowTheSegmentStart", false,
         "meta(seqs=[seq(['0'], ['0']), seq(['0', '2.5', '5.0'], ['13', '5000', '9000'])])", true,
         "640x360 123456 25500 | | 0:2500:12500:5030 1:5000:15000:9030 |"},
        {"SingleValueEmptiesTheSegment", true, "meta(seqs=[seq(['0'], ['0'])])", true,
         "640x360 123456 25500 | | 0:2000:12000:110 | 0:3000:23000:120"},
        {"SurplusSequencesIgnored", false,
         "meta(seqs=[seq(['0', '1'], ['0', '1'])] * 5)", true, "640x360 123456 25500 | 0:1000:1000:31 | 0:1000:11000:31 | 0:1000:21000:31"},
        {"FewerSequencesKeepTheRest", true, "meta(seqs=[seq(['0', '4'], ['0', '7'])])", true,
         "640x360 123456 25500 | 0:4000:4000:37 | 0:2000:12000:110 | 0:3000:23000:120"},
        {"EmptyTextChangesNothing", true, "", true, Preloaded},
        {"InfoFieldsRead", false, "meta(info={'width': '1280px', 'height': ' +720', 'filesize': 'abc', 'duration': '1.23456'})",
         true, "1280x720 0 1234 | | |"},
        {"NotXml", true, "raw:<meta><onMetaData>", false, "640x360 123456 25500 | | |"},
        {"NoInfoElement", true, "meta(info_tag=None)", false, "640x360 123456 25500 | | |"},
        {"MissingWidth", false, "meta(drop=('width',))", false, "0x0 0 0 | | |"},
        {"DurationWithoutText", false, "meta(info={'width': '320', 'duration': None})", false, "320x360 123456 0 | | |"},
        {"MissingKeyframesequences", true, "meta(info={'width': '1'}, drop=('keyframesequences',))", false,
         "1x360 123456 25500 | | |"},
        {"KeyframesWithoutTimes", true, "meta(seqs=[{'positions': ['1', '2']}])", false, "640x360 123456 25500 | | |"},
        {"TimesWithoutValue", true, "meta(seqs=[{'times': [], 'positions': ['1']}])", false, "640x360 123456 25500 | | |"},
        {"PositionsShorterThanTimes", true, "meta(seqs=[seq(['0', '1', '2'], ['0', '1'])])", false,
         "640x360 123456 25500 | | |"},
        {"TimeWithoutId", true, "meta(seqs=[{'times': [('0', '0'), (None, '1')], 'positions': ['0', '1']}])", false,
         "640x360 123456 25500 | | |"},
        {"TimeWithoutText", true, "meta(seqs=[{'times': [('0', '0'), ('1', None)], 'positions': ['0', '1']}])", false,
         "640x360 123456 25500 | | |"},
        {"PositionWithoutText", true, "meta(seqs=[seq(['0', '1'], ['0', None])])", false, "640x360 123456 25500 | | |"},
        {"NumberGrammar", false,
         "meta(seqs=[{'times': [('0', '0'), ('x', '0x10'), ('2', 'inf'), ('3', 'nan'), ('4', ' 1.5e1'), ('5', '1e'),"
         " ('6', '-2.5'), ('7', '1e99'), ('8', '.5')],"
         " 'positions': ['0', '1', '2', '3', '4', '5', '6', '99999999999', '-40']}])",
         true,
         "640x360 123456 25500 | -1:0:0:31 1:0:0:32 2:0:0:33 3:15000:15000:34 4:1000:1000:35 5:-2500:-2500:36"
         " 6:2147483647:2147483647:2147483647 7:500:500:-10 | |"},
        {"TooDeep", true, "raw:<meta><onMetaData>" + std::string(3000, '<') + "</onMetaData></meta>", false,
         "640x360 123456 25500 | | |"},
    };
}

class ParseFlvMetaXmlTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(ParseFlvMetaXmlTest, ReadsTheChosenStream)
{
    const MetaCase& c = GetParam();
    const bool raw = c.python.rfind("raw:", 0) == 0;
    std::vector<std::string> values;
    if (!PythonValues(MetaWriter, {Preload, raw ? "" : c.python}, values))
        GTEST_SKIP() << "python3 with its xml.etree module is not available";
    std::vector<Track> tracks = ThreeSegmentResource();
    if (c.preload) {
        ASSERT_TRUE(ParseFlvMetaXml(0, 0, tracks, values[0]));
        ASSERT_EQ(Preloaded, DescribeMeta(tracks[0].streams[0]));
    }
    const std::string text = raw ? c.python.substr(4) : values[1];
    EXPECT_EQ(c.ok, ParseFlvMetaXml(0, 0, tracks, text)) << text;
    EXPECT_EQ(c.stream, DescribeMeta(tracks[0].streams[0])) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseFlvMetaXmlTest, ::testing::ValuesIn(MetaCases()),
                         [](const ::testing::TestParamInfo<MetaCase>& info) { return info.param.name; });

TEST(ParseFlvMetaXmlTest, AStreamWithoutSegmentsOrAMissingChoiceIsLeftAlone)
{
    std::vector<Track> tracks;
    ASSERT_TRUE(ParseZnbJson(R"({"tkl":[{"vs":[{"bid":1}]}]})", tracks));
    EXPECT_TRUE(ParseFlvMetaXml(0, 0, tracks, "not even xml"));
    EXPECT_EQ(0, tracks[0].streams[0].width);
    EXPECT_FALSE(ParseFlvMetaXml(0, 1, tracks, "<a/>"));
    EXPECT_FALSE(ParseFlvMetaXml(1, 0, tracks, "<a/>"));
    EXPECT_FALSE(ParseFlvMetaXml(-1, 0, tracks, "<a/>"));
}

// ---- look-ups ----

std::vector<Track> PositionResource()
{
    std::vector<Track> tracks(1);
    Stream stream;
    int start = 0;
    for (int duration : {10000, 10000, 5000, 0}) {
        Segment segment;
        segment.index = static_cast<int>(stream.segments.size());
        segment.start = start;
        segment.duration = duration;
        start += duration;
        stream.segments.push_back(segment);
    }
    stream.segments[1].keyframes = {{0, 11000, 1000, 130}, {1, 13000, 3000, 330}};
    tracks[0].streams.push_back(stream);
    return tracks;
}

struct PositionCase {
    const char* name;
    int t;
    bool found;
    int segment;
    int keyframeTime;
    int bytePos;
};

class FindPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(FindPositionTest, FindsSegmentAndKeyframe)
{
    const PositionCase& c = GetParam();
    StreamPosition position;
    ASSERT_EQ(c.found, FindPosition(PositionResource(), 0, 0, c.t, position));
    if (c.found) {
        EXPECT_EQ(c.segment, position.segment);
        EXPECT_EQ(c.keyframeTime, position.keyframeTime);
        EXPECT_EQ(c.bytePos, position.bytePos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindPositionTest,
                         ::testing::Values(PositionCase{"NoKeyframesGivesTheSegmentStart", 5000, true, 0, 0, 0},
                                           PositionCase{"FirstInstant", 0, true, 0, 0, 0},
                                           PositionCase{"BoundaryPicksTheLaterSegment", 10000, true, 1, 11000, 130},
                                           PositionCase{"BeforeTheFirstKeyframe", 10500, true, 1, 11000, 130},
                                           PositionCase{"TieTakesTheEarlier", 12000, true, 1, 11000, 130},
                                           PositionCase{"NearerLater", 12001, true, 1, 13000, 330},
                                           PositionCase{"BeyondTheLast", 19999, true, 1, 13000, 330},
                                           PositionCase{"LastSegment", 24999, true, 2, 20000, 0},
                                           PositionCase{"TotalDurationNotFound", 25000, false, 0, 0, 0},
                                           PositionCase{"NegativeNotFound", -1, false, 0, 0, 0},
                                           PositionCase{"FarBeyondNotFound", 2147483647, false, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

TEST(FindPositionTest, IndicesThatChooseNoStreamFindNothing)
{
    StreamPosition position;
    EXPECT_FALSE(FindPosition(PositionResource(), 1, 0, 0, position));
    EXPECT_FALSE(FindPosition(PositionResource(), 0, 1, 0, position));
    EXPECT_FALSE(FindPosition(PositionResource(), -1, -1, 0, position));
    EXPECT_FALSE(FindPosition(std::vector<Track>(), 0, 0, 0, position));
}

TEST(FindStreamByDefinitionTest, ReturnsTheFirstMatch)
{
    std::vector<Stream> streams(3);
    streams[0].bid = 4;
    streams[1].bid = 7;
    streams[2].bid = 7;
    EXPECT_EQ(1, FindStreamByDefinition(streams, 7));
    EXPECT_EQ(0, FindStreamByDefinition(streams, 4));
    EXPECT_EQ(-1, FindStreamByDefinition(streams, 5));
    EXPECT_EQ(-1, FindStreamByDefinition(std::vector<Stream>(), 4));
}

// ---- leading numbers ----

struct LeadingCase {
    const char* name;
    const char* text;
    int integer;
    double number;
};

class LeadingNumberTest : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumberTest, ReadsOnlyTheGrammar)
{
    const LeadingCase& c = GetParam();
    EXPECT_EQ(c.integer, ReadLeadingInt(c.text));
    EXPECT_DOUBLE_EQ(c.number, ReadLeadingNumber(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingNumberTest,
    ::testing::Values(LeadingCase{"Plain", "1500", 1500, 1500.0}, LeadingCase{"LeadingSpace", " \t\n42x", 42, 42.0},
                      LeadingCase{"Signs", "-17", -17, -17.0}, LeadingCase{"Plus", "+8", 8, 8.0},
                      LeadingCase{"Empty", "", 0, 0.0}, LeadingCase{"NoDigits", "abc", 0, 0.0},
                      LeadingCase{"SignOnly", "-", 0, 0.0}, LeadingCase{"Fraction", "2.75", 2, 2.75},
                      LeadingCase{"Exponent", "1.5e3", 1, 1500.0}, LeadingCase{"IncompleteExponent", "7e+", 7, 7.0},
                      LeadingCase{"Hex", "0x10", 0, 0.0}, LeadingCase{"Inf", "inf", 0, 0.0},
                      LeadingCase{"Infinity", "-Infinity", 0, 0.0}, LeadingCase{"Nan", "nan", 0, 0.0},
                      LeadingCase{"LeadingDot", ".25", 0, 0.25}, LeadingCase{"DotOnly", ".", 0, 0.0},
                      LeadingCase{"IntegerSaturates", "99999999999999999999", 2147483647, 1e20},
                      LeadingCase{"NegativeSaturates", "-3000000000", -2147483648, -3e9}),
    [](const ::testing::TestParamInfo<LeadingCase>& info) { return info.param.name; });

TEST(LeadingNumberTest, MillisecondsSaturate)
{
    EXPECT_EQ(2500, SecondsToMs(2.5));
    EXPECT_EQ(-2500, SecondsToMs(-2.5));
    EXPECT_EQ(1, SecondsToMs(0.0019));
    EXPECT_EQ(2147483647, SecondsToMs(1e300));
    EXPECT_EQ(-2147483647 - 1, SecondsToMs(-1e300));
    EXPECT_EQ(2147483647, SecondsToMs(ReadLeadingNumber("1e99999")));
}

}  // namespace
