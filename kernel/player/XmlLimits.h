// Bounds checked before outside XML reaches TinyXML, whose parser and node destructor recurse
// once per nesting level. Any thread.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

constexpr size_t MaxXmlBytes = 16u * 1024 * 1024;
constexpr int MaxXmlDepth = 32;
// TinyXML spends about a hundred bytes and a heap block on every node, so the node count is
// capped as well as the size. Metadata holds two values per keyframe: this is hours of video.
constexpr size_t MaxXmlNodes = 256u * 1024;
// A player's command holds a handful of elements (name, arguments container, three arguments).
constexpr size_t MaxInvokeNodes = 256;

// True when the text is at most maxBytes long, no element nests deeper than maxDepth and it would
// make at most maxNodes nodes. Depth and nodes are counted the way TinyXML tokenises (comments,
// CDATA, declarations and quoted attribute values skipped); where the two could differ the count
// is higher, never lower.
bool XmlWithinLimits(const std::string& text, size_t maxBytes = MaxXmlBytes, int maxDepth = MaxXmlDepth,
                     size_t maxNodes = MaxXmlNodes);

// Parses outside XML within the limits, in TinyXML's default encoding; false when the text is
// over the limits (checked before any node is built) or TinyXML reports an error.
bool ParseLimitedXml(const std::string& text, TiXmlDocument& document, size_t maxNodes = MaxXmlNodes);
