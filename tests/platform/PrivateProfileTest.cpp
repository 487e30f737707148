#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include "platform/LastError.h"
#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

constexpr char16_t kFile[] = u"C:\\cfg\\Net.ini";

std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* fallback = u"none",
                   DWORD size = 64)
{
    char16_t buffer[64] = {};
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer, size, kFile);
    return std::u16string(buffer, n);
}

class PrivateProfileTest : public ::testing::Test {
protected:
    std::string Native() const { return prefix_.Native("C:\\cfg\\Net.ini"); }
    TempPrefix prefix_;
};

TEST_F(PrivateProfileTest, Reads)
{
    TempPrefix::WriteFile(Native(), "\xEF\xBB\xBF[A]\r\nkey = value one \r\n; note\r\nempty=\r\n[B]\nkey=b\nwide=\xE4\xB8\xAD\n");
    struct Case {
        const char* name;
        const char16_t* section;
        const char16_t* key;
        std::u16string expected;
    } cases[] = {
        {"Trimmed", u"A", u"key", u"value one"},
        {"CaseInsensitive", u"a", u"KEY", u"value one"},
        {"Empty", u"A", u"empty", u""},
        {"SecondSection", u"B", u"key", u"b"},
        {"Utf8", u"B", u"wide", u"\u4E2D"},
        {"MissingKey", u"A", u"nope", u"none"},
        {"MissingSection", u"C", u"key", u"none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Get(c.section, c.key));
    }
    EXPECT_EQ(u"val", Get(u"A", u"key", u"", 4));
}

TEST_F(PrivateProfileTest, MissingFileGivesTheDefault) { EXPECT_EQ(u"dflt", Get(u"A", u"k", u"dflt")); }

TEST_F(PrivateProfileTest, WritesKeepOtherLines)
{
    struct Case {
        const char* name;
        const char* before;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        const char* after;
    } cases[] = {
        {"NewFile", nullptr, u"S", u"k", u"1", "[S]\r\nk=1\r\n"},
        {"Replace", "[S]\r\nk=1\r\nm=2\r\n", u"S", u"K", u"3", "[S]\r\nK=3\r\nm=2\r\n"},
        {"AddToSection", "[S]\r\nm=2\r\n\r\n[T]\r\nx=y\r\n", u"S", u"k", u"1", "[S]\r\nm=2\r\nk=1\r\n\r\n[T]\r\nx=y\r\n"},
        {"AddSection", "[T]\r\nx=y\r\n", u"S", u"k", u"1", "[T]\r\nx=y\r\n[S]\r\nk=1\r\n"},
        {"RemoveKey", "[S]\r\nk=1\r\nm=2\r\n", u"S", u"k", nullptr, "[S]\r\nm=2\r\n"},
        {"RemoveSection", "[S]\r\nk=1\r\n[T]\r\nx=y\r\n", u"S", nullptr, nullptr, "[T]\r\nx=y\r\n"},
        // The byte-order mark is written back: without it a second mark would be taken for one.
        {"KeepsTheMark", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=1\r\n", u"T", u"k", u"2",
         "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=1\r\n[T]\r\nk=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Native().c_str());
        if (c.before != nullptr)
            TempPrefix::WriteFile(Native(), c.before);
        else
            platform::MakeNativeDirs(prefix_.Native("C:\\cfg"));
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
        EXPECT_EQ(c.after, TempPrefix::ReadFile(Native()));
    }
}

TEST_F(PrivateProfileTest, RefusesWhatItCouldNotReadBack)
{
    TempPrefix::WriteFile(Native(), "[S]\r\nk=1\r\n");
    struct Case {
        const char* name;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {"LineBreakInValue", u"S", u"k", u"2\r\n[Evil]\r\nx=1"},
        {"EqualsInKey", u"S", u"a=b", u"2"},
        {"BracketInSection", u"S]x", u"k", u"2"},
        {"KeyReadAsASection", u"S", u"[T]", u"2"},
        {"KeyOpeningABracket", u"S", u"[k", u"2"},
        {"BlankPaddedSection", u" S ", u"k", u"2"},
        {"BlankPaddedKey", u"S", u"k\t", u"2"},
        {"BlankPaddedValue", u"S", u"k", u" 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
        EXPECT_EQ("[S]\r\nk=1\r\n", TempPrefix::ReadFile(Native()));
    }
}

// Everything the writer takes, however odd, reads back as written, and the earlier keys stay.
TEST_F(PrivateProfileTest, WhatItWritesReadsBackTheSame)
{
    TempPrefix::WriteFile(Native(), "[S]\r\nk=1\r\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"[S", u"k", u"a"},      {u"", u"k", u"b"},         {u"S", u";k", u"c"},
        {u"S", u"k]", u"[v]"},    {u"S", u"", u"x=y;z"},     {u"S", u"two words", u"in the middle"},
        {u"S", u"empty", u""},    {u"\u4E2D", u"k", u"\u6587"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, kFile));
    for (const Case& c : cases)
        EXPECT_EQ(c.value, Get(c.section, c.key));
    EXPECT_EQ(u"1", Get(u"S", u"k"));
}

TEST_F(PrivateProfileTest, AMissingFolderFailsTheWrite)
{
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"1", u"C:\\missing\\a.ini"));
    EXPECT_FALSE(TempPrefix::Exists(prefix_.Native("C:\\missing")));
}

}  // namespace
