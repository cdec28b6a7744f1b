#include "memoire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace
{
// Counts whose size in bytes is past what a size_t holds, where the product
// would wrap to a block of a few bytes.
TEST(Bloc, MoreValuesThanBytesCanCountIsMemoryThatCannotBeHad)
{
    const std::size_t plusGrande = SIZE_MAX / sizeof(std::uint64_t);
    for (const std::size_t n : {plusGrande + 1, plusGrande + 2, plusGrande + 3, SIZE_MAX / 2 + 1, SIZE_MAX})
    {
        Bloc<std::uint64_t> bloc(4);
        EXPECT_THROW(bloc.agrandir(n), std::bad_alloc) << n;
        EXPECT_EQ(4u, bloc.capacite()) << n << ": the block is left as it was";
    }
}

// Growing by half from near the largest count stops at the largest count,
// rather than wrapping.
TEST(Bloc, GrowingByHalfKeepsToTheLargestCount)
{
    Bloc<unsigned char> bloc(16);
    bloc.agrandir(17);
    EXPECT_EQ(24u, bloc.capacite());
    bloc.agrandir(30);
    EXPECT_EQ(36u, bloc.capacite());
    bloc.agrandir(100);
    EXPECT_EQ(100u, bloc.capacite());
}
} // namespace
