#include "kernel/player/XmlLimits.h"

#include <tinyxml.h>

namespace {

bool StartsWith(const std::string& text, size_t pos, const char* prefix)
{
    return text.compare(pos, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Position just after the terminator, or the end of the text.
size_t SkipPast(const std::string& text, size_t pos, const char* terminator)
{
    size_t found = text.find(terminator, pos);
    return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(terminator);
}

}  // namespace

bool XmlWithinLimits(const std::string& text, size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return false;
    int depth = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find('<', pos);
        if (pos == std::string::npos)
            break;
        if (StartsWith(text, pos, "<!--")) {
            pos = SkipPast(text, pos + 4, "-->");
        } else if (StartsWith(text, pos, "<![CDATA[")) {
            pos = SkipPast(text, pos + 9, "]]>");
        } else if (StartsWith(text, pos, "<!") || StartsWith(text, pos, "<?")) {
            pos = SkipPast(text, pos + 2, ">");
        } else if (StartsWith(text, pos, "</")) {
            // Outside every element TinyXML keeps an end tag as an unknown node, closing nothing.
            if (depth > 0)
                --depth;
            pos = SkipPast(text, pos + 2, ">");
        } else {
            if (++depth > maxDepth)
                return false;
            // Through the tag, past quoted values, to its '>'; "/>" closes it again.
            char quote = 0;
            char last = 0;
            size_t i = pos + 1;
            for (; i < text.size(); ++i) {
                char c = text[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                last = c;
            }
            if (i < text.size() && last == '/' && quote == 0)
                --depth;
            pos = i < text.size() ? i + 1 : text.size();
        }
    }
    return true;
}

bool ParseLimitedXml(const std::string& text, TiXmlDocument& document)
{
    if (!XmlWithinLimits(text))
        return false;
    document.Parse(text.c_str());
    return !document.Error();
}
