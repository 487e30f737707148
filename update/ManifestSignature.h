// Detached Ed25519 signatures of the manifest and SHA-256 digests of payloads. Any thread.
#pragma once

#include <string>

// Strict base64 (blanks and line ends around the text are ignored); false on any other character
// or a wrong length.
bool DecodeBase64(const std::string& text, std::string& bytes);
std::string EncodeBase64(const std::string& bytes);

// Whether signatureText (base64 of 64 bytes) is a valid signature of exactly the manifest bytes
// under publicKeyText (base64 of the raw 32-byte key). On false, why says what was wrong.
bool VerifyManifestSignature(const std::string& manifest, const std::string& signatureText,
                             const std::string& publicKeyText, std::string& why);

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);

// The digest a manifest entry names (SHA-256, or MD5), taken over bytes as they pass, so a copy
// can be checked while it is written. One thread per object.
class DigestStream {
public:
    explicit DigestStream(bool sha256);
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void Update(const void* data, size_t size);
    // Lower-case hexadecimal; empty when the digest could not be made.
    std::string Final();

private:
    struct State;
    State* state_;
};

// The digests of an open file's bytes from where it stands to its end, read piece by piece (a
// payload may be hundreds of MiB): lower-case hexadecimal MD5 and SHA-256, each only when asked
// for (non-null). False when the file cannot be read.
bool FileDigests(int fd, std::string* md5Hex, std::string* sha256Hex);
