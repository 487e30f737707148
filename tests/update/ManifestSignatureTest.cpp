#include "update/ManifestSignature.h"

#include <gtest/gtest.h>

#include "tools/UpdateSigning.h"

namespace {

TEST(ManifestSignatureTest, GoodMissingWrongKeyAndChangedByte)
{
    std::string pem, publicKey, otherPem, otherKey;
    ASSERT_TRUE(GenerateSigningKey(pem, publicKey));
    ASSERT_TRUE(GenerateSigningKey(otherPem, otherKey));
    const std::string manifest = "[0]\r\ncount=1\r\n[1]\r\nfile=a.dll\r\n";
    std::string signature;
    ASSERT_TRUE(SignManifest(pem, manifest, signature));
    std::string changed = manifest;
    changed[10] ^= 0x01;

    struct {
        const char* name;
        std::string manifest, signature, key;
        bool valid;
    } cases[] = {
        {"Good", manifest, signature, publicKey, true},
        {"GoodWithLineEnd", manifest, signature + "\n", publicKey, true},
        {"Missing", manifest, "", publicKey, false},
        {"NotBase64", manifest, "!!!!", publicKey, false},
        {"WrongKey", manifest, signature, otherKey, false},
        {"NoKey", manifest, signature, "", false},
        {"ShortKey", manifest, signature, EncodeBase64(std::string(31, 'k')), false},
        {"OneByteChanged", changed, signature, publicKey, false},
        {"Appended", manifest + "\n", signature, publicKey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(c.valid, VerifyManifestSignature(c.manifest, c.signature, c.key, why));
        EXPECT_EQ(c.valid, why.empty());
    }
}

TEST(ManifestSignatureTest, Base64AndSha256)
{
    struct {
        std::string text;
        bool ok;
        std::string bytes;
    } cases[] = {{"", false, ""},          {"Zg==", true, "f"},     {"Zm8=", true, "fo"},   {"Zm9v", true, "foo"},
                 {" Zm9v\r\n", true, "foo"}, {"Zm9", false, ""},  {"Z=9v", false, ""},   {"Zm 9v", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes;
        EXPECT_EQ(c.ok, DecodeBase64(c.text, bytes));
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes);
        }
    }
    EXPECT_EQ("Zm9vYg==", EncodeBase64("foob"));
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Sha256Hex(""));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Sha256Hex("abc"));
}

}  // namespace
