// Addresses, key and identity of the updater: compiled defaults that name no real host, each
// overridable by its environment variable. Any thread; read afresh on every call.
#pragma once

#include <string>

std::string UpdateTypeUrlInternal();  // VEXA_UPDATE_TYPE_URL_INTERNAL, port 8686, "/netype"
std::string UpdateTypeUrlPublic();    // VEXA_UPDATE_TYPE_URL_PUBLIC, port 8888, "/netype"
std::string UpdateServerBase();       // VEXA_UPDATE_SERVER_BASE, port 8888; a missing final "/" is added
std::string ReportBaseUrl();          // VEXA_REPORT_BASE_URL, ends with "/vod.gif?"
// VEXA_UPDATE_MAX_PAYLOAD_BYTES is read by MaxPayloadBytes (UpdateRequestLimits.h).
// The update public key, base64 of the raw 32-byte Ed25519 key: the one compiled in (CMake cache
// variable VEXA_UPDATE_PUBLIC_KEY), unless the environment variable of the same name overrides it.
// Empty (no key) makes every manifest be refused.
std::string UpdatePublicKey();

// The program's version as the update and status servers see it.
extern const char* const ProgramVersion;
// User-Agent of the update-type query and of every manifest and file download.
extern const char* const UserAgent;
