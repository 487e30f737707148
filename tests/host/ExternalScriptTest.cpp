// The page-side script of the web engine window, run by the engine's own JavaScript engine against
// a stand-in window object: exact values, the origin check of frames, the messages it posts.
#include "host/webkit/ExternalScript.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace {

const std::u16string kTricky[] = {
    u"",
    u"plain",
    u"{\"title\":\"a\\\\b\"}\n",
    u"</script><script>alert(1)</script>",
    std::u16string(u"nul\0inside", 10),
    u"\r\t\b\f\v\x1F\x7F",
    u"line\u2028para\u2029end",
    u"\u6807\u9898 \u00E9",
    u"\U0001F600",
    std::u16string(1, static_cast<char16_t>(0xD800)) + u"lone",
};

// One engine for the whole test program, kept to its end: the engine's teardown goes through code
// of ours built with sanitizer checks that cannot see the engine's types.
JSCVirtualMachine* Machine()
{
    static JSCVirtualMachine* machine = jsc_virtual_machine_new();
    return machine;
}

// A window of the given origin, the script run in it, and what it posted. top is "self" for a top
// document, "" for a frame whose top cannot be read (another origin), else the top's origin.
class ScriptRun {
public:
    ScriptRun(const std::string& origin, const std::string& topOrigin, const ExternalScriptParts& parts)
        : context_(jsc_context_new_with_virtual_machine(Machine()))
    {
        std::string setup = "var posted = []; var listeners = [];"
                            "var window = {location: {origin: " + JsStringLiteral(origin) + "},"
                            " webkit: {messageHandlers: {vexaExternal: {postMessage: function (m) { posted.push(JSON.stringify(m)); }}}},"
                            " addEventListener: function (type, f, capture) { listeners.push([type, f, capture]); }};";
        if (topOrigin == "self")
            setup += "window.top = window;";
        else if (topOrigin.empty())
            setup += "window.top = {get location() { throw new Error('cross-origin'); }};";
        else
            setup += "window.top = {location: {origin: " + JsStringLiteral(topOrigin) + "}};";
        Evaluate(setup);
        Evaluate(BuildExternalScript(parts));
    }
    ~ScriptRun() { g_object_unref(context_); }

    std::string Evaluate(const std::string& code)
    {
        JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
        JSCException* exception = jsc_context_get_exception(context_);
        std::string result;
        if (exception != nullptr) {
            result = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        } else if (!jsc_value_is_undefined(value)) {
            gchar* text = jsc_value_to_string(value);
            result = text;
            g_free(text);
        }
        g_object_unref(value);
        return result;
    }
    // The code units of a string expression, as "1,2,3".
    std::string Units(const std::string& expression)
    {
        return Evaluate("Array.prototype.map.call(" + expression + ", function (c) { return c.charCodeAt(0); }).join(',')");
    }

private:
    JSCContext* context_;
};

std::string UnitsOf(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        out += (i == 0 ? "" : ",") + std::to_string(static_cast<unsigned>(text[i]));
    return out;
}

ExternalScriptParts Parts(const std::u16string& value = u"data")
{
    ExternalScriptParts parts;
    parts.allowedOrigin = "http://127.0.0.1:8080";
    parts.messageHandler = "vexaExternal";
    parts.token = "0123456789abcdef0123456789abcdef";
    parts.values = {{u"GetPushDataString", value}, {u"GetPingbackBasicString", u"lt=1"}};
    parts.actions = {u"closeWindow", u"SetLoadSuccess"};
    parts.clickIds = {u"ButtonOK", u"ButtonCancel"};
    return parts;
}

TEST(ExternalScriptTest, LiteralsAreAsciiAndValuesComeBackUnitForUnit)
{
    for (const std::u16string& value : kTricky) {
        SCOPED_TRACE(UnitsOf(value));
        std::string literal = JsStringLiteral(value);
        for (char c : literal)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << literal;
        EXPECT_EQ(std::string::npos, literal.find('<'));
        ScriptRun run("http://127.0.0.1:8080", "self", Parts(value));
        EXPECT_EQ(UnitsOf(value), run.Units("window.external.GetPushDataString()"));
        EXPECT_EQ("lt=1", run.Evaluate("window.external.GetPingbackBasicString()"));
    }
}

TEST(ExternalScriptTest, OnlyAFrameOfTheAllowedOriginUnderATopOfThatOriginGetsTheMethods)
{
    struct Case {
        const char* name;
        std::string origin;
        std::string topOrigin;
        bool allowed;
    } cases[] = {
        {"TopDocument", "http://127.0.0.1:8080", "self", true},
        {"SameOriginFrame", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
        {"OtherPort", "http://127.0.0.1:8081", "self", false},
        {"OtherScheme", "https://127.0.0.1:8080", "self", false},
        {"OtherHost", "http://127.0.0.2:8080", "self", false},
        {"OpaqueOrigin", "null", "self", false},
        {"ForeignFrameUnderThePage", "http://127.0.0.1:8081", "http://127.0.0.1:8080", false},
        {"FrameUnderAForeignTop", "http://127.0.0.1:8080", "", false},
        {"FrameUnderAnotherTop", "http://127.0.0.1:8080", "http://127.0.0.1:9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(c.origin, c.topOrigin, Parts());
        EXPECT_EQ(c.allowed ? "object" : "undefined", run.Evaluate("typeof window.external"));
        EXPECT_EQ(c.allowed ? "1" : "0", run.Evaluate("String(listeners.length)"));
    }
}

TEST(ExternalScriptTest, ActionsAndHandledClicksPostTheTokenAndTheObjectCannotBeReplaced)
{
    ScriptRun run("http://127.0.0.1:8080", "self", Parts());
    EXPECT_EQ("", run.Evaluate("window.external.SetLoadSuccess()"));
    run.Evaluate("window.external.closeWindow()");
    // A click inside ButtonOK, one on an element of no interest, one on ButtonCancel itself.
    run.Evaluate("function el(id, parent) { return {nodeType: 1, parentNode: parent || null,"
                 " getAttribute: function (n) { return n === 'id' ? id : null; }}; }"
                 "var click = listeners[0][1];"
                 "click({target: el(null, el('ButtonOK', {nodeType: 9, parentNode: null}))});"
                 "click({target: el('Other')});"
                 "click({target: el('ButtonCancel')});");
    EXPECT_EQ("click,true", run.Evaluate("listeners[0][0] + ',' + listeners[0][2]"));
    EXPECT_EQ("{\"token\":\"0123456789abcdef0123456789abcdef\",\"call\":\"SetLoadSuccess\"}|"
              "{\"token\":\"0123456789abcdef0123456789abcdef\",\"call\":\"closeWindow\"}|"
              "{\"token\":\"0123456789abcdef0123456789abcdef\",\"click\":\"ButtonOK\"}|"
              "{\"token\":\"0123456789abcdef0123456789abcdef\",\"click\":\"ButtonCancel\"}",
              run.Evaluate("posted.join('|')"));
    // The page cannot swap the object or its methods for its own.
    run.Evaluate("try { window.external = {}; } catch (e) {} try { window.external.closeWindow = null; } catch (e) {}");
    EXPECT_EQ("function", run.Evaluate("typeof window.external.closeWindow"));
    EXPECT_EQ("undefined", run.Evaluate("typeof window.external.toString"));
}

}  // namespace
