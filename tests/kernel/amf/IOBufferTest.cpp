#include "kernel/amf/IOBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IOBufferTest, FirstGrowthIsOneChunkAndDrainingResets)
{
    IOBuffer buffer;
    buffer.Append(std::string("0123456789"));
    EXPECT_EQ(4096u, buffer.Capacity());
    EXPECT_EQ(10u, buffer.Unread());
    buffer.Ignore(4);
    EXPECT_EQ('4', *buffer.ReadPointer());
    buffer.Ignore(6);
    EXPECT_EQ(0u, buffer.Published());
    EXPECT_EQ(0u, buffer.Consumed());
}

TEST(IOBufferTest, GrowsByAtLeastAChunkAndKeepsBytes)
{
    IOBuffer buffer;
    const std::string block(4096, 'a');
    buffer.Append(block);
    buffer.Append(std::string("b"));
    EXPECT_EQ(8192u, buffer.Capacity());
    EXPECT_EQ(block + "b", std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), buffer.Unread()));

    IOBuffer big;
    big.Append(std::string(30000, 'c'));
    big.Append(std::string(9000, 'd'));  // a third of 30000 more than needed
    EXPECT_EQ(40000u, big.Capacity());
}

TEST(IOBufferTest, CompactsWhenMostIsConsumed)
{
    IOBuffer buffer;
    buffer.Append(std::string(1000, 'x') + std::string(3000, 'y'));
    buffer.Ignore(3000);
    buffer.Append(std::string(1000, 'z'));
    EXPECT_EQ(4096u, buffer.Capacity());
    EXPECT_EQ(0u, buffer.Consumed());
    EXPECT_EQ(std::string(1000, 'y') + std::string(1000, 'z'),
              std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), buffer.Unread()));
}

}  // namespace
