// Reading and writing Flash ExternalInterface invoke XML:
// <invoke name="N" returntype="xml"><arguments><type>value</type>...</arguments></invoke>
// Kernel thread (any thread is safe: no shared state).
#pragma once

#include <string>

#include "kernel/player/InvokeCommand.h"

// False (no command) for text over the XML limits, text TinyXML cannot parse, or a document
// without a root element, a "name" attribute or any child of the root. Each value read (name,
// argument types and values) has its two-byte UTF-8 sequences narrowed to one byte.
bool ParseInvokeXml(const std::string& text, InvokeCommand& command);
// Nothing is escaped: the kernel only sends command names and numbers.
std::string BuildInvokeXml(const InvokeCommand& command);
