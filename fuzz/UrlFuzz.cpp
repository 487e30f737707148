// Fuzz target: URL splitting, the request built from a URL, and the three percent-encodings (the
// framework's query values, the kernel's engine and player texts, the plug-in's query values).
// Properties: a request's wire text carries the URL on its request line only (no line break gets
// through); decoding what was encoded gives the text back; an encoding holds only letters, digits,
// the characters it keeps and "%XX".
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "framework/HttpRequest.h"
#include "framework/UrlEncode.h"
#include "framework/UrlParts.h"
#include "kernel/acc/PercentCoding.h"
#include "platform/PercentEncoding.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Only letters, digits, the kept characters and "%" with two upper-case hex digits.
bool WellEncoded(const std::string& text, const std::string& kept)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kept.find(c) != std::string::npos)
            continue;
        if (c != '%' || i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    framework::UrlParts parts = framework::SplitUrl(text);
    if (!parts.host.empty() && (parts.scheme.empty() || parts.path.empty()))
        fuzzing::PropertyFailed();
    boost::shared_ptr<framework::HttpRequest> request = framework::HttpRequest::Create(text, "", 0, -1);
    if (request) {
        const std::string wire = request->ToString();
        const size_t headEnd = wire.find("\r\n\r\n");
        // The request line and the header lines: no CR or LF but their own ends.
        if (headEnd + 4 != wire.size())
            fuzzing::PropertyFailed();
        size_t lines = 0;
        for (size_t at = 0; (at = wire.find('\n', at)) != std::string::npos; ++at)
            ++lines;
        size_t crs = 0;
        for (char c : wire)
            crs += c == '\r';
        if (lines != crs || lines != request->GetHeaderOrder().size() + 2)
            fuzzing::PropertyFailed();
    }

    const std::string framework = framework::UrlEncode(text);
    const std::string kernel = PercentEncode(text);
    const std::string plugin = platform::PercentEncode(text);
    if (!WellEncoded(framework, "") || !WellEncoded(kernel, "") || !WellEncoded(plugin, "-._~"))
        fuzzing::PropertyFailed();
    if (PercentDecode(framework) != text || PercentDecode(kernel) != text || PercentDecode(plugin) != text)
        fuzzing::PropertyFailed();
    // Decoding anything never grows the text.
    if (PercentDecode(text).size() > text.size())
        fuzzing::PropertyFailed();
    return 0;
}
