// The script that gives a page its external object in the web engine window. The engine cannot
// call into the host while page script waits for an answer, so the value methods' results travel
// inside the script, and the actions and handled clicks go to the host as messages that carry the
// window's token. The script is injected into every frame at document start; it does nothing in a
// frame whose origin is not the allowed one, or whose top document's is not.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ExternalScriptParts {
    // Standard serialisation: "scheme://host[:port]", default port left out.
    std::string allowedOrigin;
    // Name of the host's message channel (window.webkit.messageHandlers.<name>).
    std::string messageHandler;
    // Proves to the host that a message comes from a frame that passed the origin check.
    std::string token;
    // Value methods and their results.
    std::vector<std::pair<std::u16string, std::u16string>> values;
    // Action methods: each posts {token, call: name}.
    std::vector<std::u16string> actions;
    // Element ids whose clicks post {token, click: id}; a click inside such an element counts.
    std::vector<std::u16string> clickIds;
};

// Any thread. The text as a JavaScript string literal in plain ASCII: quotes, backslashes, control
// characters, everything outside printable ASCII and "<" are escaped as \uXXXX, code unit by code
// unit, so the page reads back exactly the given UTF-16 text (unpaired surrogates included).
std::string JsStringLiteral(const std::u16string& text);
std::string JsStringLiteral(const std::string& ascii);

// Any thread. The whole script.
std::string BuildExternalScript(const ExternalScriptParts& parts);
