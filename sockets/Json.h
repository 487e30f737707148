// A parsed JSON value. Parsing is strict JSON (no comments, no trailing text, nesting capped);
// reading is forgiving where callers rely on it: a missing member is an empty value that reads as
// integer 0, Boolean false and an empty array. Copies share the parsed tree. Any thread (a value
// is immutable).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sockets {

class Json {
public:
    enum json_type_t { TYPE_UNKNOWN, TYPE_INTEGER, TYPE_REAL, TYPE_STRING, TYPE_BOOLEAN, TYPE_ARRAY, TYPE_OBJECT };

    // Nesting deeper than this is refused at parse time.
    static constexpr int MaxDepth = 128;

    // The empty value (a missing member; also JSON null).
    Json();

    // Throws Exception when the text is not one JSON value (trailing text included) or nests
    // too deep.
    static Json Parse(const std::string& text);

    json_type_t Type() const;

    // Member look-up: throws Exception "Must be type: Object" when this is not an object; a
    // missing member gives the empty value.
    const Json& operator[](const std::string& name) const;
    bool HasValue(const std::string& name) const;

    // An integer's value (saturated to 64 bits); 0 for anything else, a number written with a
    // fraction or exponent included.
    int64_t GetInteger() const;
    // A Boolean's value; false for anything else.
    bool GetBoolean() const;
    // An array's elements; empty for the empty value. Throws Exception "Json instance not of
    // type: Array" for any other kind.
    const std::vector<Json>& GetArray() const;

    // The value's JSON text: a string in double quotes with only backslash, CR, LF and the double
    // quote escaped (as \\, \r, \n, \"), an integer in decimal, a real as written, true/false,
    // null for the empty value; arrays and objects likewise, compact.
    std::string ToString() const;

    struct Node;

private:
    friend class JsonBuilder;
    explicit Json(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    std::shared_ptr<const Node> node_;
};

// Appends the text as a JSON string as ToString writes one: in double quotes, with only
// backslash, CR, LF and the double quote escaped.
void AppendQuoted(std::string& out, const std::string& text);

}  // namespace sockets
