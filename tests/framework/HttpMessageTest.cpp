#include "framework/HttpRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "framework/HttpResponse.h"
#include "framework/IOBuffer.h"
#include "framework/UrlEncode.h"
#include "framework/UrlParts.h"

using namespace framework;
namespace http = boost::beast::http;

namespace {

std::vector<std::string> HeaderNames(const HttpRequest& request)
{
    std::vector<std::string> names;
    for (const auto& entry : request.GetHeaderOrder())
        names.push_back(entry.first);
    return names;
}

// The wire text as an independent HTTP parser reads it.
http::request<http::empty_body> ParseRequest(const std::string& text)
{
    http::request_parser<http::empty_body> parser;
    boost::beast::error_code error;
    size_t used = parser.put(boost::asio::buffer(text), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(parser.is_done());
    EXPECT_EQ(text.size(), used);
    return parser.release();
}

struct CreateCase {
    const char* name;
    const char* url;
    bool made;
    const char* path;
    const char* host;
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class RequestCreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(RequestCreateTest, SplitsTheUrl)
{
    const CreateCase& c = GetParam();
    auto request = HttpRequest::Create(c.url, "", -1, -1);
    ASSERT_EQ(c.made, request != nullptr);
    if (!request)
        return;
    EXPECT_EQ(c.path, request->GetPath());
    EXPECT_EQ(c.host, request->GetHeader("Host"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestCreateTest,
    ::testing::Values(CreateCase{"NoScheme", "h/x", true, "/x", "h"},
                      CreateCase{"PortNoPath", "h:8080", true, "/", "h:8080"},
                      CreateCase{"Full", "http://a.b:81/p/q?x=1", true, "/p/q?x=1", "a.b:81"},
                      CreateCase{"OtherScheme", "ftp://h/x", true, "/x", "h"},
                      CreateCase{"PortNotDigits", "h:abc/x", true, ":abc/x", "h"},
                      CreateCase{"Empty", "", false, "", ""},
                      CreateCase{"NoHost", "/x", false, "", ""},
                      CreateCase{"PortZero", "http://h:0/x", false, "", ""},
                      CreateCase{"PortTooLarge", "http://h:65536/x", false, "", ""},
                      CreateCase{"PortMax", "http://h:65535/x", true, "/x", "h:65535"},
                      CreateCase{"CrLfInPath", "http://h/x\r\nX-Evil: 1", false, "", ""},
                      CreateCase{"ControlInHost", "http://h\x01/x", false, "", ""},
                      CreateCase{"BlankInPath", "http://h/a b", false, "", ""},
                      CreateCase{"DeleteChar", "http://h/a\x7f", false, "", ""}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

TEST(HttpRequestTest, WireTextParsesWithHeadersInOrder)
{
    auto request = HttpRequest::Create("http://127.0.0.1:8080/videos/a.flv?x=1", "http://ref/", 100, -1);
    ASSERT_TRUE(request);
    EXPECT_EQ((std::vector<std::string>{"Accept", "Accept-Language", "Referer", "User-Agent", "Host", "Connection",
                                        "Range"}),
              HeaderNames(*request));
    auto parsed = ParseRequest(request->ToString());
    EXPECT_EQ(http::verb::get, parsed.method());
    EXPECT_EQ("/videos/a.flv?x=1", parsed.target());
    EXPECT_EQ(11u, parsed.version());
    EXPECT_EQ("127.0.0.1:8080", parsed[http::field::host]);
    EXPECT_EQ("bytes=100-", parsed[http::field::range]);
    EXPECT_EQ("http://ref/", parsed[http::field::referer]);
    EXPECT_EQ(DefaultUserAgent, parsed[http::field::user_agent]);
    EXPECT_EQ("zh-CN", parsed[http::field::accept_language]);

    request->SetHeader("User-Agent", "Agent/1");
    request->SetHeader("X-Late", "1");
    std::vector<std::string> names = HeaderNames(*request);
    EXPECT_EQ("User-Agent", names[3]);
    EXPECT_EQ("X-Late", names.back());
    EXPECT_EQ("", request->GetHeader("host"));  // exact names
}

TEST(HttpRequestTest, HeaderValuesWithControlCharactersAreRefused)
{
    auto request = HttpRequest::Create("http://h/x", "", -1, -1);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->SetHeader("Cookie", "a=1\r\nX-Evil: 1"));
    EXPECT_FALSE(request->SetHeader("Bad Name", "v"));
    EXPECT_FALSE(request->SetHeader("Bad:Name", "v"));
    EXPECT_FALSE(request->SetHost("evil\r\nX: 1"));
    EXPECT_FALSE(request->SetPath("/a\nb"));
    EXPECT_EQ("", request->GetHeader("Cookie"));
    EXPECT_EQ("h", request->GetHeader("Host"));
    EXPECT_EQ("/x", request->GetPath());
    EXPECT_EQ(nullptr, HttpRequest::Create("http://h/x", "ref\r\nX: 1", -1, -1));
    ParseRequest(request->ToString());
}

TEST(HttpRequestTest, Ranges)
{
    struct Case {
        int64_t start, end;
        const char* value;
    } cases[] = {{-1, -1, ""},          {-1, 0, ""},         {-1, 500, "bytes=-500"}, {100, -1, "bytes=100-"},
                 {100, 199, "bytes=100-199"}, {5, 5, "bytes=5-5"}, {200, 100, ""},
                 {0, 5000000000ll, "bytes=0-5000000000"}};
    for (const Case& c : cases) {
        auto request = HttpRequest::Create("h/x", "", c.start, c.end);
        EXPECT_EQ(c.value, request->GetHeader("Range")) << c.start << "," << c.end;
    }
}

TEST(HttpRequestTest, ProxyAndHostPort)
{
    auto request = HttpRequest::Create("http://h:81/p", "", -1, -1);
    request->SetProxy("proxy", 3128);
    EXPECT_EQ("http://h:81/p", request->GetPath());
    EXPECT_EQ("", request->GetHeader("Connection"));
    EXPECT_EQ("Proxy-Connection", HeaderNames(*request).back());
    request->SetProxy("proxy", 3128);
    EXPECT_EQ("http://h:81/p", request->GetPath());
    ParseRequest(request->ToString());

    struct Case {
        const char* host;
        const char* name;
        int port;
    } cases[] = {{"h:8080", "h", 8080}, {"h", "h", 80}, {"h:", "h", 80}, {"h:x", "h", 80}};
    for (const Case& c : cases) {
        auto r = HttpRequest::Create("x/", "", -1, -1);
        r->SetHost(c.host);
        std::string host;
        int port = 0;
        r->GetHostPort(host, port);
        EXPECT_EQ(c.name, host) << c.host;
        EXPECT_EQ(c.port, port) << c.host;
    }
}

TEST(SplitUrlTest, Parts)
{
    UrlParts parts = SplitUrl("http://a:1/b");
    EXPECT_EQ("http", parts.scheme);
    EXPECT_EQ("a", parts.host);
    EXPECT_EQ("1", parts.port);
    EXPECT_EQ("/b", parts.path);
    parts = SplitUrl("");
    EXPECT_EQ("", parts.scheme);
    EXPECT_EQ("", parts.host);
}

HttpResponse Response(const std::string& head) { return HttpResponse(IOBuffer(head)); }

struct HeadCase {
    const char* name;
    const char* head;
    bool parsed;
    int status;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class ResponseParseTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ResponseParseTest, StatusLine)
{
    const HeadCase& c = GetParam();
    HttpResponse response = Response(c.head);
    EXPECT_EQ(c.parsed, response.IsParsed());
    if (c.parsed) {
        EXPECT_EQ(c.status, response.GetStatus());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseParseTest,
    ::testing::Values(HeadCase{"Ok", "HTTP/1.1 200 OK\r\n\r\n", true, 200},
                      HeadCase{"ReasonWithBlanks", "HTTP/1.0 404 Not Found\r\nA: b\r\n\r\n", true, 404},
                      HeadCase{"NoBlankLine", "HTTP/1.1 200 OK\r\n", false, 0},
                      HeadCase{"NoReason", "HTTP/1.1 200\r\n\r\n", false, 0},
                      HeadCase{"ReasonWithDot", "HTTP/1.1 200 O.K\r\n\r\n", false, 0},
                      HeadCase{"StatusBeyondInt", "HTTP/1.1 99999999999 OK\r\n\r\n", false, 0},
                      HeadCase{"Garbage", "hello\r\n\r\n", false, 0}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

TEST(HttpResponseTest, HeadersAndLengths)
{
    HttpResponse response = Response(
        "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\ncontent-length: 7\r\nContent-Length: 9\r\n"
        "Content-Range: bytes 100-199/1000\r\n  X-Pad :  v  \r\nnocolon\r\n\r\n");
    ASSERT_TRUE(response.IsParsed());
    EXPECT_EQ("Partial Content", response.GetReason());
    EXPECT_EQ(5u, response.GetHeaderOrder().size());
    EXPECT_EQ("9", response.GetHeader("Content-Length"));  // first stored name in byte order
    EXPECT_EQ("v", response.GetHeader("x-pad"));
    EXPECT_EQ(9, response.GetContentLength());
    int64_t start = 0, end = 0;
    response.GetContentRange(start, end);
    EXPECT_EQ(100, start);
    EXPECT_EQ(199, end);
}

TEST(HttpResponseTest, ContentLengthAndRangeForms)
{
    struct LengthCase {
        const char* value;
        int64_t expected;
    } lengths[] = {{"0", 0}, {"10485760", 10485760}, {"+5", -1}, {"-5", -1}, {"5x", -1}, {"", -1},
                   {"99999999999999999999", -1}};
    for (const LengthCase& c : lengths)
        EXPECT_EQ(c.expected, Response(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.value + "\r\n\r\n")
                                  .GetContentLength())
            << c.value;

    struct RangeCase {
        const char* header;
        int64_t start, end;
    } ranges[] = {{"Content-Range: bytes 0-99/1000\r\n", 0, 99},
                  {"Content-Range: bytes */1000\r\n", 7, 7},
                  {"Content-Range: bytes a-b/c\r\n", -1, -1},
                  {"", -1, -1},
                  {"Content-Range: items 0-1/2\r\n", 7, 7}};
    for (const RangeCase& c : ranges) {
        int64_t start = 7, end = 7;
        Response(std::string("HTTP/1.1 206 P\r\n") + c.header + "\r\n").GetContentRange(start, end);
        EXPECT_EQ(c.start, start) << c.header;
        EXPECT_EQ(c.end, end) << c.header;
    }
}

TEST(HttpResponseTest, LogTextHidesCookieValues)
{
    HttpResponse response = Response("HTTP/1.1 200 OK\r\nSet-Cookie: session=secret\r\nA: b\r\n\r\n");
    EXPECT_THAT(response.ToString(), testing::HasSubstr("session=secret"));
    EXPECT_THAT(response.ToLogString(), testing::Not(testing::HasSubstr("secret")));
    EXPECT_EQ("HTTP/1.1 200 OK\r\nSet-Cookie: (hidden)\r\nA: b\r\n\r\n", response.ToLogString());
}

TEST(UrlEncodeTest, Bytes)
{
    EXPECT_EQ("a%20b", UrlEncode("a b"));
    EXPECT_EQ("%2D%5F%2E%7E", UrlEncode("-_.~"));
    EXPECT_EQ("%C3%A4", UrlEncode("\xC3\xA4"));
    EXPECT_EQ("Az09", UrlEncode("Az09"));
    EXPECT_EQ("%00%0D%0A", UrlEncode(std::string("\0\r\n", 3)));
}

TEST(IOBufferTest, CopiesShareStorage)
{
    IOBuffer text("hello");
    EXPECT_EQ(0, text.begin());
    EXPECT_EQ(5, text.end());
    EXPECT_EQ(5, text.capacity());
    IOBuffer copy = text;
    EXPECT_EQ(text.data().get(), copy.data().get());
    IOBuffer zeros(3);
    EXPECT_EQ(std::string(3, '\0'), zeros.ToString());
    IOBuffer empty(0);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.data());
}

}  // namespace
