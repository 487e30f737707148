// Fuzz target: the first bytes a peer sends on the policy or session port, and the policy answer
// for a site domain taken from the input (its printable bytes after a NUL, as a setting holds it).
// Property: a request is recognised only when the block begins with "<policy-file-request/>" and
// its NUL; the answer reads back as XML that allows exactly the site domain and its sub-domains,
// on the session port and no other.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "FuzzInput.h"
#include "kernel/player/PolicyFile.h"

namespace {

const char Request[] = "<policy-file-request/>";

bool Allows(const TiXmlElement* element, const std::string& domain, const std::string& port)
{
    if (element == nullptr || std::string(element->Value()) != "allow-access-from")
        return false;
    int attributes = 0;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        ++attributes;
    const char* d = element->Attribute("domain");
    const char* p = element->Attribute("to-ports");
    return attributes == 2 && d != nullptr && p != nullptr && domain == d && port == p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool expected = size >= sizeof Request && std::memcmp(bytes, Request, sizeof Request) == 0;
    if (IsPolicyRequest(bytes, size) != expected)
        fuzzing::PropertyFailed();

    std::string domain;
    const void* nul = std::memchr(bytes, '\0', size);
    for (size_t i = nul != nullptr ? static_cast<const char*>(nul) - bytes + 1 : size; i < size; ++i)
        if (data[i] >= 0x20 && data[i] < 0x7F)
            domain.push_back(static_cast<char>(data[i]));
    const int port = size > 0 ? 1 + (data[0] << 8 | data[size - 1]) : 11300;
    std::string answer = PolicyAnswer(domain, port);
    if (answer.empty() || answer.back() != '\0' || answer.find('\0') != answer.size() - 1)
        fuzzing::PropertyFailed();

    TiXmlDocument document;
    document.Parse(answer.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || std::string(root->Value()) != "cross-domain-policy")
        fuzzing::PropertyFailed();
    const TiXmlElement* first = root->FirstChildElement();
    const TiXmlElement* second = first != nullptr ? first->NextSiblingElement() : nullptr;
    const std::string ports = std::to_string(port);
    if (!Allows(first, domain, ports) || !Allows(second, "*." + domain, ports) || second->NextSiblingElement() != nullptr)
        fuzzing::PropertyFailed();
    return 0;
}
