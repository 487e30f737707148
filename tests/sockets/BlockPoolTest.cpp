#include "sockets/BlockPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using sockets::BlockPool;
using sockets::BlockRef;

namespace {

TEST(BlockPoolTest, ABlockComesBackWhenItsLastShareGoes)
{
    BlockPool pool(100, 4);
    BlockRef first = pool.Take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(100u, first.capacity());
    char* bytes = first.data();
    BlockRef share = first;
    EXPECT_EQ(2u, first.UseCount());
    first.Reset();
    EXPECT_EQ(1u, pool.InUse()) << "still shared";
    share = BlockRef();
    EXPECT_EQ(0u, pool.InUse());
    EXPECT_EQ(1u, pool.Kept());
    // The same memory serves the next taker: nothing is allocated again.
    BlockRef again = pool.Take();
    EXPECT_EQ(bytes, again.data());
    EXPECT_EQ(1u, again.UseCount());
}

TEST(BlockPoolTest, NoMoreThanMaxBlocksExistAndSparesCanBeFreed)
{
    BlockPool pool(64, 3);
    std::vector<BlockRef> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(pool.Take());
    EXPECT_TRUE(pool.Take().empty()) << "the pool is exhausted";
    taken.pop_back();
    EXPECT_FALSE(pool.Take().empty()) << "a block given back is taken again";
    taken.clear();
    EXPECT_EQ(3u, pool.Kept());
    pool.ReleaseSpare(1);
    EXPECT_EQ(1u, pool.Kept());
    EXPECT_EQ(0u, pool.InUse());
    // Freed blocks are made again when needed, up to the bound.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pool.Take().empty()) << i;
}

TEST(BlockPoolTest, BlocksOutliveTheirPoolAndStandaloneBlocksHaveNone)
{
    BlockRef survivor;
    {
        BlockPool pool(32, 2);
        survivor = pool.Take();
        BlockRef kept = pool.Take();
    }
    // Written and freed after the pool is gone (the sanitizer build checks both).
    survivor.data()[31] = 'x';
    survivor.Reset();

    BlockRef own = BlockRef::Standalone(10);
    own.data()[9] = 'y';
    BlockRef copy = own;
    own = BlockRef();
    EXPECT_EQ('y', copy.data()[9]);
}

struct HoldsCase {
    const char* name;
    long offset;  // from the block's first byte
    size_t count;
    bool holds;
};

void PrintTo(const HoldsCase& c, std::ostream* out) { *out << c.name; }

class BlockHoldsTest : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(BlockHoldsTest, TellsWhetherBytesLieInsideTheBlock)
{
    BlockPool pool(100, 1);
    BlockRef block = pool.Take();
    // Kept as an address only; a range outside the block is never read.
    const char* at = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(block.data()) + GetParam().offset);
    EXPECT_EQ(GetParam().holds, block.Holds(at, GetParam().count));
    EXPECT_FALSE(BlockRef().Holds(block.data(), 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockHoldsTest,
                         ::testing::Values(HoldsCase{"Whole", 0, 100, true}, HoldsCase{"LastByte", 99, 1, true},
                                           HoldsCase{"Empty", 100, 0, true}, HoldsCase{"PastTheEnd", 99, 2, false},
                                           HoldsCase{"Before", -1, 1, false}, HoldsCase{"Larger", 0, 101, false},
                                           HoldsCase{"FarAway", 4096, 1, false}),
                         [](const ::testing::TestParamInfo<HoldsCase>& info) { return std::string(info.param.name); });

}  // namespace
