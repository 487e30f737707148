#include "UpdateSigning.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "update/ManifestSignature.h"

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
typedef std::unique_ptr<EVP_PKEY, PkeyFree> Pkey;

Pkey ReadPrivateKey(const std::string& pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return Pkey();
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

bool RawPublicKey(EVP_PKEY* key, std::string& publicKeyBase64)
{
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1)
        return false;
    publicKeyBase64 = EncodeBase64(std::string(reinterpret_cast<const char*>(raw), length));
    return true;
}

}  // namespace

bool GenerateSigningKey(std::string& privatePem, std::string& publicKeyBase64)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        return false;
    Pkey key(made);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    privatePem.assign(data, static_cast<size_t>(length));
    return RawPublicKey(key.get(), publicKeyBase64);
}

bool PublicKeyOf(const std::string& privatePem, std::string& publicKeyBase64)
{
    Pkey key = ReadPrivateKey(privatePem);
    return key && RawPublicKey(key.get(), publicKeyBase64);
}

bool SignManifest(const std::string& privatePem, const std::string& manifest, std::string& signatureBase64)
{
    Pkey key = ReadPrivateKey(privatePem);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(manifest.data()),
                       manifest.size()) != 1)
        return false;
    signatureBase64 = EncodeBase64(std::string(reinterpret_cast<const char*>(signature), length));
    return true;
}
