// Making Ed25519 key pairs and signing manifests. Any thread.
#pragma once

#include <string>

// A new key pair: the private key as PEM text, the public key as base64 of its 32 raw bytes (the
// form the updater's public-key setting takes).
bool GenerateSigningKey(std::string& privatePem, std::string& publicKeyBase64);
// The public key (base64 of the raw bytes) of a PEM private key.
bool PublicKeyOf(const std::string& privatePem, std::string& publicKeyBase64);
// Base64 of the detached signature of exactly these bytes.
bool SignManifest(const std::string& privatePem, const std::string& manifest, std::string& signatureBase64);
