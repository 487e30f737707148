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

bool XmlWithinLimits(const std::string& text, size_t maxBytes, int maxDepth, size_t maxNodes)
{
    if (text.size() > maxBytes)
        return false;
    int depth = 0;
    size_t nodes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t tagAt = text.find('<', pos);
        // Text before a tag (or at the end) is a node of its own; so is every tag but an end tag
        // that closes an element.
        if ((tagAt == std::string::npos ? text.size() : tagAt) > pos)
            ++nodes;
        if (tagAt != std::string::npos && (!StartsWith(text, tagAt, "</") || depth == 0))
            ++nodes;
        if (nodes > maxNodes)
            return false;
        if (tagAt == std::string::npos)
            break;
        pos = tagAt;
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
                } else if (c == '=' && ++nodes > maxNodes) {
                    return false;  // every attribute is an object of its own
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

bool ParseLimitedXml(const std::string& text, TiXmlDocument& document, size_t maxNodes)
{
    if (!XmlWithinLimits(text, MaxXmlBytes, MaxXmlDepth, maxNodes))
        return false;
    document.Parse(text.c_str());
    return !document.Error();
}
