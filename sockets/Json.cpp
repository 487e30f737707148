#include "Json.h"

#include <json/json.h>

#include <limits>
#include <map>
#include <memory>

#include "Exception.h"

namespace sockets {

struct Json::Node {
    json_type_t type = TYPE_UNKNOWN;
    int64_t integer = 0;
    bool boolean = false;
    std::string text;  // a string's characters, or a real as written
    std::vector<Json> items;
    std::map<std::string, Json> members;
};

namespace {

const std::vector<Json>& EmptyArray()
{
    static const std::vector<Json> empty;
    return empty;
}

bool WrittenAsReal(const std::string& token) { return token.find_first_of(".eE") != std::string::npos; }

// An integer too large for JsonCpp's integers arrives as a double; it saturates.
int64_t SaturatedInteger(const ::Json::Value& value, const std::string& token)
{
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64() || (!token.empty() && token[0] != '-'))
        return std::numeric_limits<int64_t>::max();
    return std::numeric_limits<int64_t>::min();
}

}  // namespace

void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        default: out += c; break;
        }
    }
    out += '"';
}

Json::Json()
{
    static const std::shared_ptr<const Node> emptyNode = std::make_shared<Node>();
    node_ = emptyNode;
}

class JsonBuilder {
public:
    static Json Make(std::shared_ptr<const Json::Node> node) { return Json(std::move(node)); }
};

namespace {

// Recursion is bounded by the reader's nesting cap.
std::shared_ptr<Json::Node> Convert(const ::Json::Value& value, const std::string& source)
{
    auto node = std::make_shared<Json::Node>();
    switch (value.type()) {
    case ::Json::nullValue:
        break;
    case ::Json::intValue:
    case ::Json::uintValue:
    case ::Json::realValue: {
        std::string token;
        ptrdiff_t start = value.getOffsetStart();
        ptrdiff_t limit = value.getOffsetLimit();
        if (start >= 0 && limit >= start && static_cast<size_t>(limit) <= source.size())
            token = source.substr(static_cast<size_t>(start), static_cast<size_t>(limit - start));
        if (WrittenAsReal(token)) {
            node->type = Json::TYPE_REAL;
            node->text = token;
        } else {
            node->type = Json::TYPE_INTEGER;
            node->integer = SaturatedInteger(value, token);
        }
        break;
    }
    case ::Json::stringValue:
        node->type = Json::TYPE_STRING;
        node->text = value.asString();
        break;
    case ::Json::booleanValue:
        node->type = Json::TYPE_BOOLEAN;
        node->boolean = value.asBool();
        break;
    case ::Json::arrayValue:
        node->type = Json::TYPE_ARRAY;
        node->items.reserve(value.size());
        for (const ::Json::Value& item : value)
            node->items.push_back(JsonBuilder::Make(Convert(item, source)));
        break;
    case ::Json::objectValue:
        node->type = Json::TYPE_OBJECT;
        for (auto it = value.begin(); it != value.end(); ++it)
            node->members[it.name()] = JsonBuilder::Make(Convert(*it, source));
        break;
    }
    return node;
}

}  // namespace

Json Json::Parse(const std::string& text)
{
    ::Json::CharReaderBuilder builder;
    ::Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    builder["rejectDupKeys"] = false;
    builder["stackLimit"] = MaxDepth;
    ::Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        std::unique_ptr<::Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed)
        throw Exception("Json parse error: " + errors);
    // The reader skips a leading UTF-8 byte-order mark and counts a value's offsets from after it.
    static const char ByteOrderMark[] = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, 3, ByteOrderMark) == 0;
    return Json(Convert(root, marked ? text.substr(3) : text));
}

Json::json_type_t Json::Type() const { return node_->type; }

const Json& Json::operator[](const std::string& name) const
{
    if (node_->type != TYPE_OBJECT)
        throw Exception("Must be type: Object");
    auto found = node_->members.find(name);
    if (found == node_->members.end()) {
        static const Json empty;
        return empty;
    }
    return found->second;
}

bool Json::HasValue(const std::string& name) const
{
    return node_->type == TYPE_OBJECT && node_->members.count(name) != 0;
}

int64_t Json::GetInteger() const { return node_->type == TYPE_INTEGER ? node_->integer : 0; }

bool Json::GetBoolean() const { return node_->type == TYPE_BOOLEAN && node_->boolean; }

const std::vector<Json>& Json::GetArray() const
{
    if (node_->type == TYPE_ARRAY)
        return node_->items;
    if (node_->type == TYPE_UNKNOWN)
        return EmptyArray();
    throw Exception("Json instance not of type: Array");
}

std::string Json::ToString() const
{
    std::string out;
    switch (node_->type) {
    case TYPE_UNKNOWN: out = "null"; break;
    case TYPE_INTEGER: out = std::to_string(node_->integer); break;
    case TYPE_REAL: out = node_->text; break;
    case TYPE_STRING: AppendQuoted(out, node_->text); break;
    case TYPE_BOOLEAN: out = node_->boolean ? "true" : "false"; break;
    case TYPE_ARRAY: {
        out = "[";
        for (size_t i = 0; i < node_->items.size(); ++i) {
            if (i > 0)
                out += ',';
            out += node_->items[i].ToString();
        }
        out += ']';
        break;
    }
    case TYPE_OBJECT: {
        out = "{";
        bool first = true;
        for (const auto& member : node_->members) {
            if (!first)
                out += ',';
            first = false;
            AppendQuoted(out, member.first);
            out += ':';
            out += member.second.ToString();
        }
        out += '}';
        break;
    }
    }
    return out;
}

}  // namespace sockets
