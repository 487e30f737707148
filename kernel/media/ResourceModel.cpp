#include "kernel/media/ResourceModel.h"

#include <tinyxml.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "kernel/player/LeadingNumber.h"
#include "kernel/player/XmlLimits.h"
#include "platform/PercentEncoding.h"
#include "sockets/Json.h"

using sockets::Json;

namespace {

std::string WithoutQuotes(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"')
            out += c;
    }
    return out;
}

bool FitsInt32(long long value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}


template <typename Tracks>
auto ChosenStream(Tracks& tracks, int audioTrackIndex, int definitionIndex) -> decltype(&tracks[0].streams[0])
{
    if (audioTrackIndex < 0 || audioTrackIndex >= static_cast<int>(tracks.size()))
        return nullptr;
    auto& streams = tracks[audioTrackIndex].streams;
    if (definitionIndex < 0 || definitionIndex >= static_cast<int>(streams.size()))
        return nullptr;
    return &streams[definitionIndex];
}

// The element's text: its first child node, which must be a text node.
const char* ElementText(const TiXmlElement* element)
{
    if (element == nullptr)
        return nullptr;
    const TiXmlNode* first = element->FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return nullptr;
    return first->Value();
}

bool ReadInfoInt(const TiXmlElement* info, const char* name, int& out)
{
    const char* text = ElementText(info->FirstChildElement(name));
    if (text == nullptr)
        return false;
    out = ReadLeadingInt(text);
    return true;
}

bool ReadKeyframes(Stream& stream, const TiXmlElement* info)
{
    const TiXmlElement* sequences = info->FirstChildElement("keyframesequences");
    if (sequences == nullptr)
        return false;
    size_t i = 0;
    for (const TiXmlElement* keyframes = sequences->FirstChildElement("keyframes"); keyframes != nullptr;
         keyframes = keyframes->NextSiblingElement("keyframes"), ++i) {
        const TiXmlElement* times = keyframes->FirstChildElement("times");
        const TiXmlElement* positions = keyframes->FirstChildElement("filepositions");
        if (times == nullptr || positions == nullptr)
            return false;
        const TiXmlElement* time = times->FirstChildElement("value");
        const TiXmlElement* position = positions->FirstChildElement("value");
        if (time == nullptr || position == nullptr)
            return false;
        // The first pair of each list is never used.
        time = time->NextSiblingElement("value");
        position = position->NextSiblingElement("value");
        if (i >= stream.segments.size())
            continue;
        Segment& segment = stream.segments[i];
        segment.keyframes.clear();
        for (; time != nullptr; time = time->NextSiblingElement("value"), position = position->NextSiblingElement("value")) {
            if (position == nullptr)
                return false;
            const char* id = time->Attribute("id");
            const char* seconds = ElementText(time);
            const char* filePosition = ElementText(position);
            if (id == nullptr || seconds == nullptr || filePosition == nullptr)
                return false;
            Keyframe keyframe;
            keyframe.index = Saturate32(static_cast<long long>(ReadLeadingInt(id)) - 1);
            keyframe.relTime = SecondsToMs(ReadLeadingNumber(seconds));
            keyframe.absTime = Saturate32(static_cast<long long>(segment.start) + keyframe.relTime);
            keyframe.bytePos = Saturate32(static_cast<long long>(ReadLeadingInt(filePosition)) + 30);
            segment.keyframes.push_back(keyframe);
        }
    }
    return true;
}

bool ReadMeta(Stream& stream, const std::string& text)
{
    TiXmlDocument document;
    if (!ParseLimitedXml(text, document))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    const TiXmlElement* info = root != nullptr ? root->FirstChildElement() : nullptr;
    if (info == nullptr)
        return false;
    if (!ReadInfoInt(info, "width", stream.width) || !ReadInfoInt(info, "height", stream.height) ||
        !ReadInfoInt(info, "filesize", stream.filesize))
        return false;
    const char* duration = ElementText(info->FirstChildElement("duration"));
    if (duration == nullptr)
        return false;
    stream.duration = SecondsToMs(ReadLeadingNumber(duration));
    return ReadKeyframes(stream, info);
}

}  // namespace

size_t ModelBytes(const std::vector<Track>& tracks)
{
    // Texts count their heap bytes only (a short one lives inside its record).
    const auto heap = [](const std::string& text) { return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0; };
    size_t bytes = tracks.capacity() * sizeof(Track);
    for (const Track& track : tracks) {
        bytes += track.streams.capacity() * sizeof(Stream);
        for (const Stream& stream : track.streams) {
            bytes += heap(stream.vid) + heap(stream.mu) + stream.segments.capacity() * sizeof(Segment);
            for (const Segment& segment : stream.segments)
                bytes += heap(segment.link) + segment.keyframes.capacity() * sizeof(Keyframe);
        }
    }
    return bytes;
}

namespace {

// The resource description read in one pass from its text straight into the model, with no value
// tree in between: the tree of a large description cost the kernel thread seconds and hundreds of
// MB. It reads JSON as the Sockets Library's Json value does (JsonCpp in its strict mode), with
// the forms that reader lets through, since players may send them: a leading UTF-8 byte-order
// mark; numbers with leading zeros, a leading '+', an empty fraction ("1."), or only a sign; a
// comment after a value or before a member name (after a member's comment, any one token stands
// for the comma); a trailing comma after a member named ""; a \u escape of any kind after a high
// surrogate; anything after a NUL that follows the value. A number that is infinite as a double
// fails, as does a value inside MaxDepth containers. It gives each member what that value's
// look-ups give: a missing or null member an empty list, 0 or false; an integer saturated; any
// other number 0; a text member its value's JSON text (a string quoted with \\, \r, \n and \"
// escaped, a number as the value writes it, an object's members sorted). Where a look-up of the
// value would fail (an array member holding another kind, a member of something that is not an
// object) the description fails with the same message, once the member is known to be the last
// of its name. It reads the text twice: first only counting (the budget is checked before any
// list is made), then building each list at its exact size.
class ZnbReader {
public:
    struct SyntaxError {};
    struct BudgetError {};

    explicit ZnbReader(const std::string& text) : text_(text) {}

    // The track list, or the reason it fails; throws SyntaxError or BudgetError.
    std::vector<Track> Read(std::string& error)
    {
        counting_ = true;
        ReadOnce(error);
        counting_ = false;
        cost = 0;
        next_ = 0;
        error.clear();
        return ReadOnce(error);
    }

    size_t cost = 0;

private:
    std::vector<Track> ReadOnce(std::string& error)
    {
        p_ = text_.data();
        end_ = text_.data() + text_.size();
        depth_ = 0;
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            p_ += 3;
        std::vector<Track> tracks;
        Space();
        if (Peek() != '{') {
            Value(nullptr);
            End();
            error = "Must be type: Object";
            return tracks;
        }
        Object([&](const std::string& key) {
            if (key == "tkl") {
                error.clear();
                tracks = List<Track>(error, [&](Track& track, std::string& why) { ReadTrack(track, why); });
            } else {
                Value(nullptr);
            }
        });
        End();
        return tracks;
    }

    char Peek() const { return p_ < end_ ? *p_ : '\0'; }
    void Expect(char c)
    {
        if (Peek() != c)
            throw SyntaxError();
        ++p_;
    }
    void Space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    // After the value: white space, then the end of the text or a NUL (what follows it is not read).
    void End()
    {
        Space();
        if (p_ != end_ && *p_ != '\0')
            throw SyntaxError();
    }
    void Charge(size_t bytes)
    {
        if (bytes > MaxModelBytes - cost)
            throw BudgetError();
        cost += bytes;
    }

    enum class Token { Comment, ObjectEnd, Other, Bad };

    // A value inside MaxDepth containers is refused, as a container deeper than that is.
    void CheckDepth() const
    {
        if (depth_ >= Json::MaxDepth)
            throw SyntaxError();
    }

    // Comments, each after white space; a malformed one fails.
    void Comments()
    {
        for (;;) {
            Space();
            if (Peek() != '/')
                return;
            if (!Comment())
                throw SyntaxError();
        }
    }

    template <typename Member>
    void Object(Member member)
    {
        Nest nest(depth_);
        Expect('{');
        bool lastNameEmpty = true;  // before the first member too: "{}"
        for (;;) {
            Comments();
            if (Peek() == '}' && lastNameEmpty) {
                ++p_;
                return;
            }
            if (Peek() != '"')
                throw SyntaxError();
            std::string key;
            String(&key);
            lastNameEmpty = key.empty();
            Space();
            Expect(':');
            Space();
            CheckDepth();
            member(key);
            Space();
            if (Peek() == '}') {
                ++p_;
                return;
            }
            if (Peek() == ',') {
                ++p_;
                continue;
            }
            if (Peek() != '/' || !Comment())
                throw SyntaxError();
            // After a comment the next token ends the member, whatever it is.
            Token token = Token::Comment;
            while (token == Token::Comment)
                token = SkipToken();
            if (token == Token::ObjectEnd)
                return;
        }
    }

    template <typename Element>
    void Array(Element element)
    {
        Nest nest(depth_);
        Expect('[');
        Space();
        if (Peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            Space();
            CheckDepth();
            element();
            Comments();
            if (Peek() == ',') {
                ++p_;
                continue;
            }
            Expect(']');
            return;
        }
    }

    // A comment from its '/': "/*" to "*/", or "//" to the end of the line. False for a malformed
    // one, having passed over what the whole-text reader passes over.
    bool Comment()
    {
        ++p_;
        if (p_ == end_)
            return false;
        const char kind = *p_++;
        if (kind == '*') {
            while (end_ - p_ > 1) {
                if (*p_++ == '*' && *p_ == '/')
                    break;
            }
            return p_ != end_ && *p_++ == '/';
        }
        if (kind != '/')
            return false;
        while (p_ != end_) {
            const char c = *p_++;
            if (c == '\n')
                break;
            if (c == '\r') {
                if (p_ != end_ && *p_ == '\n')
                    ++p_;
                break;
            }
        }
        return true;
    }

    // Passes over one token without reading its value, as the whole-text reader's tokenizer does.
    Token SkipToken()
    {
        Space();
        if (p_ == end_)
            return Token::Other;
        const char c = *p_;
        switch (c) {
        case '}': ++p_; return Token::ObjectEnd;
        case '{': case '[': case ']': case ',': case ':': case '\0': ++p_; return Token::Other;
        case '/': return Comment() ? Token::Comment : Token::Bad;
        case '"':
            ++p_;
            while (p_ != end_) {
                const char d = *p_++;
                if (d == '\\') {
                    if (p_ != end_)
                        ++p_;
                } else if (d == '"') {
                    return Token::Other;
                }
            }
            return Token::Bad;
        case 't': return SkipWord("true");
        case 'f': return SkipWord("false");
        case 'n': return SkipWord("null");
        default:
            if ((c == '-' || c == '+') && end_ - p_ > 1 && p_[1] == 'I') {
                p_ += 2;  // the start of an infinity, which strict reading refuses
                return Token::Bad;
            }
            if (NumberStart(c)) {
                ScanNumber();
                return Token::Other;
            }
            ++p_;
            return Token::Bad;
        }
    }

    Token SkipWord(const char* word)
    {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) >= length && std::memcmp(p_, word, length) == 0) {
            p_ += length;
            return Token::Other;
        }
        ++p_;
        return Token::Bad;
    }

    // A member that must be an array of objects: each element read by read into a new record.
    template <typename Record, typename ReadRecord>
    std::vector<Record> List(std::string& error, ReadRecord read)
    {
        std::vector<Record> records;
        const char kind = Peek();
        if (kind == 'n') {
            Value(nullptr);
            return records;
        }
        if (kind != '[') {
            Value(nullptr);
            error = "Json instance not of type: Array";
            return records;
        }
        // Lists are met in the same order in both readings: the first notes each one's length.
        const size_t slot = counting_ ? counts_.size() : next_++;
        if (counting_)
            counts_.push_back(0);
        else if (slot < counts_.size())
            records.reserve(counts_[slot]);
        Record scratch;
        Array([&] {
            if (Peek() != '{') {
                Value(nullptr);
                if (error.empty())
                    error = "Must be type: Object";
                return;
            }
            Charge(sizeof(Record));
            std::string why;
            if (counting_) {
                scratch = Record();
                read(scratch, why);
                ++counts_[slot];
            } else {
                records.emplace_back();
                read(records.back(), why);
            }
            if (error.empty())
                error = why;
        });
        return records;
    }

    void ReadTrack(Track& track, std::string& error)
    {
        Object([&](const std::string& key) {
            if (key == "id") {
                track.id = Integer();
            } else if (key == "lid") {
                track.lid = Integer();
            } else if (key == "pre") {
                track.pre = Peek() == 't';
                Value(nullptr);
            } else if (key == "vs") {
                error.clear();
                track.streams = List<Stream>(error, [&](Stream& stream, std::string& why) { ReadStream(stream, why); });
            } else {
                Value(nullptr);
            }
        });
    }

    void ReadStream(Stream& stream, std::string& error)
    {
        stream.vid = "null";
        stream.mu = "null";
        Object([&](const std::string& key) {
            if (key == "bid") {
                stream.bid = Integer();
            } else if (key == "vid") {
                stream.vid.clear();
                Value(&stream.vid);
                stream.vid = WithoutQuotes(std::move(stream.vid));
            } else if (key == "mu") {
                stream.mu.clear();
                Value(&stream.mu);
            } else if (key == "fs") {
                error.clear();
                stream.segments = List<Segment>(error, [&](Segment& segment, std::string&) { ReadSegment(segment); });
            } else {
                Value(nullptr);
            }
        });
        Charge(stream.vid.size() + stream.mu.size());
        if (!error.empty())
            return;
        long long start = 0;  // 64 bits, so an overflowing description is caught
        for (size_t i = 0; i < stream.segments.size(); ++i) {
            Segment& segment = stream.segments[i];
            segment.index = static_cast<int>(i);
            segment.start = static_cast<int>(start);
            start += segment.duration;
            if (!FitsInt32(start)) {
                error = "its start times pass 32 bits";
                return;
            }
        }
    }

    void ReadSegment(Segment& segment)
    {
        segment.link = "null";
        Object([&](const std::string& key) {
            if (key == "l") {
                segment.link.clear();
                Value(&segment.link);
                segment.link = WithoutQuotes(std::move(segment.link));
            } else if (key == "b") {
                segment.bytes = Integer();
            } else if (key == "d") {
                segment.duration = Integer();
            } else {
                Value(nullptr);
            }
        });
        Charge(segment.link.size());
    }

    // An integer member: its value saturated to 32 bits; 0 for any other value.
    int Integer()
    {
        if (!NumberStart(Peek())) {
            Value(nullptr);
            return 0;
        }
        bool real = false;
        const char* begin = nullptr;
        const long long value = Number(begin, real);
        return real ? 0 : Saturate32(value);
    }

    // Reads one value; with text, appends its JSON text as the Json value writes it.
    void Value(std::string* text)
    {
        switch (Peek()) {
        case '{': {
            if (text == nullptr) {
                Object([&](const std::string&) { Value(nullptr); });
                return;
            }
            std::map<std::string, std::string> members;  // sorted, the last of a name kept
            Object([&](const std::string& key) {
                std::string member;
                Value(&member);
                members[key] = std::move(member);
            });
            *text += '{';
            bool first = true;
            for (const auto& member : members) {
                if (!first)
                    *text += ',';
                first = false;
                sockets::AppendQuoted(*text, member.first);
                *text += ':';
                *text += member.second;
            }
            *text += '}';
            return;
        }
        case '[': {
            if (text != nullptr)
                *text += '[';
            bool first = true;
            Array([&] {
                if (text != nullptr && !first)
                    *text += ',';
                first = false;
                Value(text);
            });
            if (text != nullptr)
                *text += ']';
            return;
        }
        case '"': {
            if (text == nullptr) {
                String(nullptr);
                return;
            }
            std::string value;
            String(&value);
            sockets::AppendQuoted(*text, value);
            return;
        }
        case 't': Literal("true", text); return;
        case 'f': Literal("false", text); return;
        case 'n': Literal("null", text); return;
        default: {
            if (!NumberStart(Peek()))
                throw SyntaxError();
            bool real = false;
            const char* begin = nullptr;
            const long long value = Number(begin, real);
            if (text != nullptr)
                *text += real ? std::string(begin, p_) : std::to_string(value);
            return;
        }
        }
    }

    void Literal(const char* word, std::string* text)
    {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            throw SyntaxError();
        p_ += length;
        if (text != nullptr)
            *text += word;
    }

    static bool NumberStart(char c) { return c == '-' || c == '+' || (c >= '0' && c <= '9'); }

    void SkipDigits()
    {
        while (Peek() >= '0' && Peek() <= '9')
            ++p_;
    }

    // A number token as the whole-text reader cuts one: a sign or a digit, digits, then '.' and
    // digits, then 'e' or 'E', a sign and digits, each part's digits optional.
    void ScanNumber()
    {
        ++p_;
        SkipDigits();
        if (Peek() == '.') {
            ++p_;
            SkipDigits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++p_;
            if (Peek() == '+' || Peek() == '-')
                ++p_;
            SkipDigits();
        }
    }

    // The token as a double, or a syntax error where the whole-text reader refuses it: not all of
    // it a number ("1e", "+"), or infinite.
    static double TokenAsDouble(const char* begin, const char* end)
    {
        static const locale_t plain = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        const std::string token(begin, end);
        char* stop = nullptr;
        const double value = plain != static_cast<locale_t>(0) ? strtod_l(token.c_str(), &stop, plain)
                                                               : std::strtod(token.c_str(), &stop);
        if (stop != token.c_str() + token.size() || std::isinf(value))
            throw SyntaxError();
        return value;
    }

    // A number from its first character (a sign or a digit); begin is set to its first byte. An
    // integer's value saturates to 64 bits; one with a '+' goes through a double, as it did in the
    // whole-text reader. real is set for a fraction or an exponent; its value is then 0.
    long long Number(const char*& begin, bool& real)
    {
        begin = p_;
        ScanNumber();
        const char* const end = p_;
        real = false;
        for (const char* at = begin; at != end; ++at)
            real = real || *at == '.' || *at == 'e' || *at == 'E';
        if (real) {
            TokenAsDouble(begin, end);
            return 0;
        }
        constexpr long long Max = std::numeric_limits<long long>::max();
        constexpr long long Min = std::numeric_limits<long long>::min();
        if (*begin == '+') {
            const double value = TokenAsDouble(begin, end);
            return value < 9223372036854775808.0 ? static_cast<long long>(value) : Max;
        }
        const bool negative = *begin == '-';
        unsigned long long magnitude = 0;
        for (const char* at = negative ? begin + 1 : begin; at != end; ++at) {
            const unsigned digit = static_cast<unsigned>(*at - '0');
            if (magnitude > (~0ULL - digit) / 10) {
                // Beyond 64 bits the whole-text reader took a double: refused only when infinite.
                TokenAsDouble(begin, end);
                return negative ? Min : Max;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (negative)
            return magnitude >= (1ULL << 63) ? Min : -static_cast<long long>(magnitude);
        return magnitude > static_cast<unsigned long long>(Max) ? Max : static_cast<long long>(magnitude);
    }

    unsigned Hex4()
    {
        if (end_ - p_ < 4)
            throw SyntaxError();
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = platform::HexDigitValue(*p_++);
            if (digit < 0)
                throw SyntaxError();
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    static void Utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A string's characters, escapes decoded (a \u pair of surrogates is one character).
    void String(std::string* out)
    {
        Expect('"');
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\')
                ++p_;
            if (out != nullptr)
                out->append(run, p_);
            if (p_ == end_)
                throw SyntaxError();
            if (*p_ == '"') {
                ++p_;
                return;
            }
            ++p_;
            if (p_ == end_)
                throw SyntaxError();
            const char escape = *p_++;
            char plain = 0;
            switch (escape) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        throw SyntaxError();
                    p_ += 2;
                    // Whatever the second escape holds, its low ten bits complete the pair.
                    const unsigned low = Hex4();
                    code = 0x10000 + ((code - 0xD800) << 10) + (low & 0x3FF);
                }
                if (out != nullptr)
                    Utf8(*out, code);
                continue;
            }
            default: throw SyntaxError();
            }
            if (out != nullptr)
                *out += plain;
        }
    }

    struct Nest {
        explicit Nest(int& depth) : depth_(depth)
        {
            if (++depth_ > Json::MaxDepth)
                throw SyntaxError();
        }
        ~Nest() { --depth_; }
        int& depth_;
    };

    const std::string& text_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    int depth_ = 0;
    bool counting_ = false;
    std::vector<size_t> counts_;
    size_t next_ = 0;
};

}  // namespace

bool ParseZnbJson(const std::string& text, std::vector<Track>& tracks, std::string* reason)
{
    tracks.clear();
    std::string why;
    std::vector<Track> built;
    try {
        ZnbReader reader(text);
        built = reader.Read(why);
    } catch (const ZnbReader::SyntaxError&) {
        why = "not a JSON text";
    } catch (const ZnbReader::BudgetError&) {
        why = "its model would take more than " + std::to_string(MaxModelBytes / (1024 * 1024)) + " MiB";
    }
    if (!why.empty()) {
        if (reason != nullptr)
            *reason = why;
        return false;
    }
    tracks = std::move(built);
    return true;
}

int FindStreamByDefinition(const std::vector<Stream>& streams, int definition)
{
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].bid == definition)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParseFlvMetaXml(int audioTrackIndex, int definitionIndex, std::vector<Track>& tracks, const std::string& text)
{
    Stream* stream = ChosenStream(tracks, audioTrackIndex, definitionIndex);
    if (stream == nullptr)
        return false;
    if (text.empty() || stream->segments.empty())
        return true;
    if (ReadMeta(*stream, text))
        return true;
    for (Segment& segment : stream->segments)
        segment.keyframes.clear();
    return false;
}

bool FindPosition(const std::vector<Track>& tracks, int audioTrackIndex, int definitionIndex, int t,
                  StreamPosition& position)
{
    const Stream* stream = ChosenStream(tracks, audioTrackIndex, definitionIndex);
    if (stream == nullptr)
        return false;
    const std::vector<Segment>& segments = stream->segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const long long start = segment.start;
        if (!(start <= t && t < start + segment.duration))
            continue;
        position.segment = static_cast<int>(i);
        const std::vector<Keyframe>& keyframes = segment.keyframes;
        if (keyframes.empty()) {
            position.keyframeTime = segment.start;
            position.bytePos = 0;
            return true;
        }
        const long long rel = t - start;
        size_t chosen = 0;
        if (rel >= keyframes[0].relTime) {
            size_t g = 1;
            while (g < keyframes.size() && keyframes[g].relTime < rel)
                ++g;
            if (g == keyframes.size()) {
                chosen = keyframes.size() - 1;
            } else {
                const long long before = std::llabs(rel - keyframes[g - 1].relTime);
                const long long after = std::llabs(keyframes[g].relTime - rel);
                chosen = after < before ? g : g - 1;
            }
        }
        position.keyframeTime = keyframes[chosen].absTime;
        position.bytePos = keyframes[chosen].bytePos;
        return true;
    }
    return false;
}
