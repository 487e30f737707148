#include "kernel/player/InvokeXml.h"

#include <tinyxml.h>

#include "kernel/player/XmlLimits.h"
#include "sockets/Utility.h"

namespace {

std::string Narrow(const std::string& value) { return sockets::Utility::FromUtf8(value); }

}  // namespace

bool ParseInvokeXml(const std::string& text, InvokeCommand& command)
{
    command = InvokeCommand();
    TiXmlDocument document;
    if (!ParseLimitedXml(text, document, MaxInvokeNodes))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr)
        return false;
    const char* name = root->Attribute("name");
    if (name == nullptr)
        return false;
    const TiXmlNode* container = root->FirstChild();
    if (container == nullptr)
        return false;
    command.name = Narrow(name);
    for (const TiXmlElement* argument = container->FirstChildElement(); argument != nullptr;
         argument = argument->NextSiblingElement()) {
        InvokeArgument parsed;
        parsed.type = Narrow(argument->Value());
        const TiXmlNode* first = argument->FirstChild();
        if (first != nullptr && first->ToText() != nullptr)
            parsed.value = Narrow(first->Value());
        command.arguments.push_back(parsed);
    }
    return true;
}

std::string BuildInvokeXml(const InvokeCommand& command)
{
    std::string xml = "<invoke name=\"" + command.name + "\" returntype=\"xml\"><arguments>";
    for (const InvokeArgument& argument : command.arguments)
        xml += "<" + argument.type + ">" + argument.value + "</" + argument.type + ">";
    xml += "</arguments></invoke>";
    return xml;
}
