#include "ManifestSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "framework/CMD5.h"
#include "platform/DurableFiles.h"

namespace {

constexpr size_t Ed25519KeyBytes = 32;
constexpr size_t Ed25519SignatureBytes = 64;

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool DecodeBase64(const std::string& text, std::string& bytes)
{
    std::string input = Trim(text);
    if (input.empty() || input.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        bool padding = c == '=' && i >= input.size() - 2 && (i == input.size() - 1 || input[i + 1] == '=');
        if (!plain && !padding)
            return false;
    }
    std::vector<unsigned char> out(input.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                            static_cast<int>(input.size()));
    if (n < 0)
        return false;
    size_t pad = input.back() == '=' ? (input[input.size() - 2] == '=' ? 2 : 1) : 0;
    bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n) - pad);
    return true;
}

std::string EncodeBase64(const std::string& bytes)
{
    std::vector<unsigned char> out((bytes.size() + 2) / 3 * 4 + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), n > 0 ? static_cast<size_t>(n) : 0);
}

bool VerifyManifestSignature(const std::string& manifest, const std::string& signatureText,
                             const std::string& publicKeyText, std::string& why)
{
    std::string key;
    if (!DecodeBase64(publicKeyText, key) || key.size() != Ed25519KeyBytes) {
        why = "no valid update public key is set";
        return false;
    }
    std::string signature;
    if (!DecodeBase64(signatureText, signature) || signature.size() != Ed25519SignatureBytes) {
        why = "signature missing or malformed";
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        why = "signature check unavailable";
        return false;
    }
    int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                                  manifest.size());
    if (result != 1) {
        why = "signature does not match";
        return false;
    }
    return true;
}

namespace {

std::string Hex(const unsigned char* digest, unsigned int length)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

bool FileDigests(int fd, std::string* md5Hex, std::string* sha256Hex)
{
    DigestStream md5(false);
    DigestStream sha256(true);
    std::vector<char> piece(256 * 1024);
    for (;;) {
        ssize_t n = platform::ReadSome(fd, piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (md5Hex != nullptr)
            md5.Update(piece.data(), static_cast<size_t>(n));
        if (sha256Hex != nullptr)
            sha256.Update(piece.data(), static_cast<size_t>(n));
    }
    if (md5Hex != nullptr && (*md5Hex = md5.Final()).empty())
        return false;
    if (sha256Hex != nullptr && (*sha256Hex = sha256.Final()).empty())
        return false;
    return true;
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return Hex(digest, length);
}

struct DigestStream::State {
    bool sha256 = false;
    bool ok = true;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> sha;
    framework::io::CMD5 md5;
};

DigestStream::DigestStream(bool sha256) : state_(new State)
{
    state_->sha256 = sha256;
    if (sha256) {
        state_->sha.reset(EVP_MD_CTX_new());
        state_->ok = state_->sha && EVP_DigestInit_ex(state_->sha.get(), EVP_sha256(), nullptr) == 1;
    }
}

DigestStream::~DigestStream() { delete state_; }

void DigestStream::Update(const void* data, size_t size)
{
    if (!state_->ok || size == 0)
        return;
    if (state_->sha256) {
        state_->ok = EVP_DigestUpdate(state_->sha.get(), data, size) == 1;
        return;
    }
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
        state_->md5.Update(at, piece);
        at += piece;
        size -= piece;
    }
}

std::string DigestStream::Final()
{
    if (!state_->ok)
        return std::string();
    if (!state_->sha256) {
        state_->md5.Final();
        return framework::io::ToHexString(state_->md5.Digest());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->sha.get(), digest, &length) != 1)
        return std::string();
    return Hex(digest, length);
}
