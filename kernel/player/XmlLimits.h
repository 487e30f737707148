// Bounds checked before outside XML reaches TinyXML, whose parser and node destructor recurse
// once per nesting level. Any thread.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

constexpr size_t MaxXmlBytes = 16u * 1024 * 1024;
constexpr int MaxXmlDepth = 32;

// True when the text is at most maxBytes long and no element nests deeper than maxDepth. The
// depth is counted the way TinyXML tokenises (comments, CDATA, declarations and quoted attribute
// values skipped); where the two could differ it counts deeper, never shallower.
bool XmlWithinLimits(const std::string& text, size_t maxBytes = MaxXmlBytes, int maxDepth = MaxXmlDepth);

// Parses outside XML within the limits, in TinyXML's default encoding; false when the text is
// over the limits or TinyXML reports an error.
bool ParseLimitedXml(const std::string& text, TiXmlDocument& document);
