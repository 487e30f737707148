#include "framework/CMD5.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

using namespace framework::io;

namespace {

std::string Md5Of(const std::string& text) { return ToHexString(GetMD5(text.data(), static_cast<int>(text.size()))); }

std::string OpenSslMd5(const std::vector<uint8_t>& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    MD5Digest out;
    std::copy(digest, digest + 16, out.begin());
    return ToHexString(out);
}

TEST(MD5Test, Rfc1321TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Md5Of(c.first)) << '"' << c.first << '"';
}

TEST(MD5Test, RandomDataAgreesWithOpenSslAtBlockEdges)
{
    std::mt19937 random(1321);
    for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65536u + 3u, 1048576u + 17u}) {
        std::vector<uint8_t> data(size);
        for (auto& byte : data)
            byte = static_cast<uint8_t>(random());
        EXPECT_EQ(OpenSslMd5(data), ToHexString(GetMD5(data.data(), static_cast<int>(size)))) << size;
    }
}

TEST(MD5Test, SplitUpdatesGiveTheSameDigest)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(10007);
    for (auto& byte : data)
        byte = static_cast<uint8_t>(random());
    std::string whole = ToHexString(GetMD5(data.data(), static_cast<int>(data.size())));
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 4096u}) {
        CMD5 md5;
        for (size_t at = 0; at < data.size(); at += piece)
            md5.Update(data.data() + at, static_cast<uint32_t>(std::min(piece, data.size() - at)));
        md5.Final();
        EXPECT_EQ(whole, ToHexString(md5.Digest())) << piece;
    }
}

TEST(MD5Test, HexIsLowerCase32Digits)
{
    MD5Digest digest;
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ("00112233445566778899aabbccddeeff", ToHexString(digest));
}

}  // namespace
