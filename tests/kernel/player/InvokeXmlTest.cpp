#include "kernel/player/InvokeXml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/player/PlayerPackets.h"
#include "kernel/player/XmlLimits.h"

namespace {

struct ParseCase {
    const char* name;
    std::string xml;
    bool parsed;
    std::string command;
    std::vector<std::pair<std::string, std::string>> arguments;  // type, value
};

std::vector<ParseCase> Cases()
{
    return {
        {"Plain", R"(<invoke name="StartLoad" returntype="xml"><arguments><number>1500</number></arguments></invoke>)", true,
         "StartLoad", {{"number", "1500"}}},
        {"SeveralInOrder",
         R"(<invoke name="SetMeta" returntype="xml"><arguments><number>2</number><number>1</number><string>x%20y</string></arguments></invoke>)",
         true, "SetMeta", {{"number", "2"}, {"number", "1"}, {"string", "x%20y"}}},
        {"Cdata", R"(<invoke name="SetZNB"><arguments><string><![CDATA[<a & b>]]></string></arguments></invoke>)", true,
         "SetZNB", {{"string", "<a & b>"}}},
        {"Entities", R"(<invoke name="SetZNB"><arguments><string>&lt;x&gt; &amp; &quot;&apos;</string></arguments></invoke>)",
         true, "SetZNB", {{"string", "<x> & \"'"}}},
        {"EmptyArguments", R"(<invoke name="StopLoad" returntype="xml"><arguments/></invoke>)", true, "StopLoad", {}},
        {"EmptyArgumentElement", R"(<invoke name="X"><arguments><true/><string></string></arguments></invoke>)", true, "X",
         {{"true", ""}, {"string", ""}}},
        {"NestedElementsNotRead", R"(<invoke name="X"><arguments><object><a>1</a></object></arguments></invoke>)", true, "X",
         {{"object", ""}}},
        {"WhitespaceBetweenElements", "<invoke name=\"X\">\n  <arguments>\n    <number> 5 </number>\n  </arguments>\n</invoke>",
         true, "X", {{"number", "5"}}},
        {"TwoByteUtf8Narrowed", "<invoke name=\"X\"><arguments><string>caf\xC3\xA9</string></arguments></invoke>", true,
         "X", {{"string", "caf\xE9"}}},
        {"ThreeByteUtf8Unchanged", "<invoke name=\"X\"><arguments><string>\xE4\xB8\xAD</string></arguments></invoke>", true,
         "X", {{"string", "\xE4\xB8\xAD"}}},
        // An overlong '<' narrows to '<' only after parsing, so it is text, never markup.
        {"NarrowedCharacterStaysText",
         "<invoke name=\"X\"><arguments><string>a\xC0\xBC/string>\xC0\xBC" "b</string></arguments></invoke>", true, "X",
         {{"string", "a</string><b"}}},
        {"NoRoot", "just text", false, "", {}},
        {"Empty", "", false, "", {}},
        {"NoName", R"(<invoke returntype="xml"><arguments><number>1</number></arguments></invoke>)", false, "", {}},
        {"NoContainer", R"(<invoke name="Heartbeat"/>)", false, "", {}},
        {"Unclosed", R"(<invoke name="X"><arguments><number>1</number></arguments>)", false, "", {}},
    };
}

class ParseInvokeXmlTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseInvokeXmlTest, ReadsNameAndArguments)
{
    const ParseCase& c = GetParam();
    InvokeCommand command;
    ASSERT_EQ(c.parsed, ParseInvokeXml(c.xml, command));
    EXPECT_EQ(c.command, command.name);
    std::vector<std::pair<std::string, std::string>> arguments;
    for (const InvokeArgument& argument : command.arguments)
        arguments.emplace_back(argument.type, argument.value);
    EXPECT_EQ(c.arguments, arguments);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseInvokeXmlTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

std::string Nest(int depth, const std::string& open, const std::string& close)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += open;
    for (int i = 0; i < depth; ++i)
        xml += close;
    return xml;
}

TEST(ParseInvokeXmlTest, RefusesDeepNestingBeforeParsing)
{
    InvokeCommand command;
    const std::string deep = "<invoke name=\"X\"><arguments>" + Nest(100000, "<a>", "</a>") + "</arguments></invoke>";
    EXPECT_FALSE(ParseInvokeXml(deep, command));
    // Tricks that would hide depth from a naive count.
    const std::string quoted = "<invoke name=\"X\">" + Nest(1000, "<a x=\"/>\">", "</a>") + "</invoke>";
    EXPECT_FALSE(ParseInvokeXml(quoted, command));
    const std::string strayEnds = std::string(2000, ' ') + Nest(1000, "</b>", "") + "<invoke name=\"X\">" +
                                  Nest(1000, "<a>", "</a>") + "</invoke>";
    EXPECT_FALSE(ParseInvokeXml(strayEnds, command));
    const std::string shallow = "<invoke name=\"X\"><arguments>" + Nest(20, "<a>", "</a>") + "</arguments></invoke>";
    EXPECT_TRUE(ParseInvokeXml(shallow, command));
}

std::string Repeat(int count, const std::string& piece)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(ParseInvokeXmlTest, RefusesTooManyNodesBeforeParsing)
{
    InvokeCommand command;
    std::string attributes;
    for (int i = 0; i < 300; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    for (const std::string& many :
         {"<invoke name=\"X\"><arguments>" + Repeat(300, "<a>1</a>") + "</arguments></invoke>",
          "<invoke name=\"X\"><arguments>" + Repeat(300, "<a/>") + "</arguments></invoke>",
          "<invoke name=\"X\"><arguments><a" + attributes + "/></arguments></invoke>",
          Repeat(300, "</b>") + "<invoke name=\"X\"><arguments/></invoke>",
          Repeat(300, "<!-- c -->") + "<invoke name=\"X\"><arguments/></invoke>"})
        EXPECT_FALSE(ParseInvokeXml(many, command)) << many.substr(0, 60);
    // What a player sends is far below the cap.
    const std::string meta = "<invoke name=\"SetMeta\" returntype=\"xml\"><arguments><number>2</number>"
                             "<number>1</number><string>%3Cmeta%3E</string></arguments></invoke>";
    ASSERT_TRUE(ParseInvokeXml(meta, command));
    EXPECT_EQ(3u, command.arguments.size());
}

struct NodeCountCase {
    const char* name;
    const char* text;
    size_t nodes;  // the fewest allowed nodes that still pass
};

class XmlNodeCountTest : public ::testing::TestWithParam<NodeCountCase> {};

TEST_P(XmlNodeCountTest, CountsWhatTinyXmlWouldBuild)
{
    const NodeCountCase& c = GetParam();
    EXPECT_TRUE(XmlWithinLimits(c.text, MaxXmlBytes, MaxXmlDepth, c.nodes));
    EXPECT_FALSE(XmlWithinLimits(c.text, MaxXmlBytes, MaxXmlDepth, c.nodes - 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlNodeCountTest,
                         ::testing::Values(NodeCountCase{"ElementWithText", "<a>x</a>", 2},
                                           NodeCountCase{"EmptyElements", "<a><b/><c></c></a>", 3},
                                           NodeCountCase{"Attributes", "<a x=\"1\" y='2'/>", 3},
                                           NodeCountCase{"QuotedEqualsIsNoAttribute", "<a x=\"=\"/>", 2},
                                           NodeCountCase{"StrayEndTag", "</b><a/>", 2},
                                           NodeCountCase{"CommentAndDeclaration", "<?xml version=\"1.0\"?><!-- c --><a/>", 3},
                                           NodeCountCase{"TextAtTheEnd", "<a/>tail", 2}),
                         [](const ::testing::TestParamInfo<NodeCountCase>& info) { return info.param.name; });

TEST(BuildInvokeXmlTest, WritesHeartbeatAsGoldenBytes)
{
    InvokeCommand heartbeat;
    heartbeat.name = "Heartbeat";
    heartbeat.arguments = {{"number", "1500"}, {"number", "-1"}};
    const std::string xml = BuildInvokeXml(heartbeat);
    const std::string expectedXml =
        "<invoke name=\"Heartbeat\" returntype=\"xml\"><arguments><number>1500</number><number>-1</number>"
        "</arguments></invoke>";
    ASSERT_EQ(expectedXml, xml);
    ASSERT_EQ(114u, xml.size());

    PacketBytes packet = BuildCommandPacket(xml);
    const std::string head("\x00\x00\x00\x00\x76\x00\x00\x00\x72", 9);  // B = 118, T = 114
    ASSERT_EQ(123, packet.length);
    EXPECT_EQ(head + expectedXml, std::string(packet.data.get(), packet.length));

    InvokeCommand parsed;
    ASSERT_TRUE(ParseInvokeXml(xml, parsed));
    EXPECT_EQ("Heartbeat", parsed.name);
    ASSERT_EQ(2u, parsed.arguments.size());
    EXPECT_EQ("-1", parsed.arguments[1].value);
}

TEST(BuildInvokeXmlTest, WritesCommandsWithoutArguments)
{
    InvokeCommand ok;
    ok.name = "StartLoadOK";
    EXPECT_EQ("<invoke name=\"StartLoadOK\" returntype=\"xml\"><arguments></arguments></invoke>", BuildInvokeXml(ok));
    PacketBytes empty = BuildCommandPacket("");
    EXPECT_EQ(std::string("\x00\x00\x00\x00\x04\x00\x00\x00\x00", 9), std::string(empty.data.get(), empty.length));
}

struct DataHeadCase {
    const char* name;
    int n;
    int fileLength;
    int segmentIndex;
    std::string bytes;
};

class DataPacketHeaderTest : public ::testing::TestWithParam<DataHeadCase> {};

TEST_P(DataPacketHeaderTest, WritesGoldenBytes)
{
    const DataHeadCase& c = GetParam();
    PacketBytes head = BuildDataPacketHeader(c.n, c.fileLength, c.segmentIndex);
    EXPECT_EQ(c.bytes, std::string(head.data.get(), head.length));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataPacketHeaderTest,
    ::testing::Values(DataHeadCase{"Empty", 0, 0, 0, std::string("\x01\x00\x00\x00\x05\x00\x00\x00\x00\x00", 10)},
                      DataHeadCase{"Typical", 65536, 0x01020304, 3,
                                   std::string("\x01\x00\x01\x00\x05\x01\x02\x03\x04\x03", 10)},
                      DataHeadCase{"IndexKeepsLowByte", 1, 7, 0x1FF, std::string("\x01\x00\x00\x00\x06\x00\x00\x00\x07\xFF", 10)}),
    [](const ::testing::TestParamInfo<DataHeadCase>& info) { return info.param.name; });

}  // namespace
