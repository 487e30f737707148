#include "host/webkit/ExternalScript.h"

#include <cstdio>

namespace {

std::string List(const std::vector<std::u16string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : ", ") + JsStringLiteral(items[i]);
    return out + "]";
}

}  // namespace

std::string JsStringLiteral(const std::u16string& text)
{
    std::string out = "\"";
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\' && unit != u'<') {
            out.push_back(static_cast<char>(unit));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out + "\"";
}

std::string JsStringLiteral(const std::string& ascii)
{
    std::u16string wide;
    for (unsigned char c : ascii)
        wide.push_back(static_cast<char16_t>(c));
    return JsStringLiteral(wide);
}

std::string BuildExternalScript(const ExternalScriptParts& parts)
{
    std::string values = "{";
    for (size_t i = 0; i < parts.values.size(); ++i)
        values += (i == 0 ? "" : ", ") + JsStringLiteral(parts.values[i].first) + ": " +
                  JsStringLiteral(parts.values[i].second);
    values += "}";

    // Everything the page could replace later is taken while the document is still empty.
    return "(function () {\n"
           "  'use strict';\n"
           "  var origin = " + JsStringLiteral(parts.allowedOrigin) + ";\n"
           "  try {\n"
           "    if (window.location.origin !== origin) return;\n"
           "    if (window !== window.top && window.top.location.origin !== origin) return;\n"
           "  } catch (e) {\n"
           "    return;\n"
           "  }\n"
           "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
           "  var channel = handlers && handlers[" + JsStringLiteral(parts.messageHandler) + "];\n"
           "  if (!channel) return;\n"
           "  var post = channel.postMessage.bind(channel);\n"
           "  var token = " + JsStringLiteral(parts.token) + ";\n"
           "  var values = " + values + ";\n"
           "  var actions = " + List(parts.actions) + ";\n"
           "  var clickIds = " + List(parts.clickIds) + ";\n"
           "  var external = Object.create(null);\n"
           "  Object.keys(values).forEach(function (name) {\n"
           "    var value = values[name];\n"
           "    external[name] = function () { return value; };\n"
           "  });\n"
           "  actions.forEach(function (name) {\n"
           "    external[name] = function () { post({token: token, call: name}); };\n"
           "  });\n"
           "  Object.freeze(external);\n"
           "  Object.defineProperty(window, 'external', {value: external, writable: false, configurable: false});\n"
           "  var indexOf = Array.prototype.indexOf;\n"
           "  window.addEventListener('click', function (event) {\n"
           "    for (var node = event.target; node; node = node.parentNode) {\n"
           "      var id = node.nodeType === 1 ? node.getAttribute('id') : null;\n"
           "      if (id !== null && indexOf.call(clickIds, id) >= 0) {\n"
           "        post({token: token, click: id});\n"
           "        return;\n"
           "      }\n"
           "    }\n"
           "  }, true);\n"
           "})();\n";
}
