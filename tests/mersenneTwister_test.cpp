#include "mersenneTwister.h"

#include "general.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

// First in this file: nothing has seeded the generator yet, also when the
// executable runs all its tests in one process.
TEST(MersenneTwister, AUnseededGeneratorStartsAsSeededWith5489)
{
    unsigned long valeur = 0;
    for (int i = 0; i < 10000; i++)
        valeur = genrand_int32();
    EXPECT_EQ(4123659995UL, valeur);
}

// Reference outputs after init_by_array with the program's own key, that of
// the reference test run ({0x123, 0x234, 0x345, 0x456}), by position
// counted from 1: the start, both sides of the first regeneration, far on.
TEST(MersenneTwister, ReferenceSequenceOfTheKey)
{
    struct Attendu
    {
        int rang;
        unsigned long valeur;
    };
    const Attendu attendus[] = {{1, 1067595299UL},   {2, 955945823UL},     {3, 477289528UL},
                                {4, 4107218783UL},   {5, 4228976476UL},    {624, 144400272UL},
                                {625, 3768408841UL}, {1000, 3460025646UL}, {10000, 3908684712UL}};
    // Twice: seeding again must restart the same sequence.
    for (int passage = 0; passage < 2; passage++)
    {
        unsigned long cle[LONGUEURCLEPARDEFAUT];
        std::copy(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT, cle);
        init_by_array(cle, LONGUEURCLEPARDEFAUT);
        int rang = 0;
        for (const Attendu& attendu : attendus)
        {
            unsigned long valeur = 0;
            while (rang < attendu.rang)
            {
                valeur = genrand_int32();
                rang++;
            }
            EXPECT_EQ(attendu.valeur, valeur) << "output " << attendu.rang << ", pass " << passage;
        }
        EXPECT_EQ(10000u, genrand_count());
    }
}

TEST(MersenneTwister, InitGenrandMatchesTheStandardEngine)
{
    for (unsigned long graine : {0UL, 1UL, 5489UL, 19650218UL, 0xffffffffUL})
    {
        init_genrand(graine);
        std::mt19937 oracle(static_cast<std::mt19937::result_type>(graine));
        for (int i = 0; i < 3 * 624 + 5; i++)
            ASSERT_EQ(oracle(), genrand_int32()) << "seed " << graine << ", output " << i + 1;
    }
}

TEST(MersenneTwister, EveryWordOfALongKeyCounts)
{
    // Longer than the state: the first seeding loop runs once per key word.
    std::vector<unsigned long> cle(700, 0x5a5a5a5aUL);
    init_by_array(cle.data(), static_cast<int>(cle.size()));
    const unsigned long premiere = genrand_int32();
    cle[699] ^= 1;
    init_by_array(cle.data(), static_cast<int>(cle.size()));
    EXPECT_NE(premiere, genrand_int32());
    // A key of one word adds that word on every iteration.
    unsigned long courte[1] = {5489UL};
    init_by_array(courte, 1);
    EXPECT_NE(0UL, genrand_int32());
}

TEST(MersenneTwister, ConversionsOfOneOutput)
{
    init_genrand(77);
    std::mt19937 oracle(77);
    for (int i = 0; i < 2000; i++)
    {
        const double attendu1 = static_cast<double>(oracle()) * (1.0 / 4294967295.0);
        ASSERT_EQ(attendu1, genrand_real1());
        const double attendu2 = static_cast<double>(oracle()) * (1.0 / 4294967296.0);
        ASSERT_EQ(attendu2, genrand_real2());
        const double attendu3 = (static_cast<double>(oracle()) + 0.5) * (1.0 / 4294967296.0);
        ASSERT_EQ(attendu3, genrand_real3());
        const double a = static_cast<double>(oracle() >> 5);
        const double b = static_cast<double>(oracle() >> 6);
        ASSERT_EQ((a * 67108864.0 + b) * (1.0 / 9007199254740992.0), genrand_res53());
        ASSERT_EQ(static_cast<long>(oracle() >> 1), genrand_int31());
    }
}

TEST(MersenneTwister, EachUniformDrawTakesOneOutput)
{
    init_genrand(2024);
    std::mt19937 oracle(2024);
    for (int i = 0; i < 1500; i++)
    {
        const double r = static_cast<double>(oracle()) * (1.0 / 4294967295.0);
        ASSERT_EQ((7.5 - -2.0) * r + -2.0, uniform(-2.0, 7.5));
        const double x = static_cast<double>(oracle()) * (1.0 / 4294967295.0);
        const int attendu = static_cast<int>((7.0 - 3.0) * x + 3.0);
        ASSERT_EQ(attendu == 7 ? 6 : attendu, uniform_int(3, 6));
    }
    EXPECT_EQ(3000u, genrand_count());
}

// Values worked out with each operation rounded on its own, at outputs where a
// fused multiply-add would round (b - a) * r + a differently in the last bit.
TEST(MersenneTwister, EachOperationOfUniformIsRoundedApart)
{
    init_genrand(1); // first output 1791095845
    EXPECT_EQ(0x1.f6328f6376328p+0, uniform(-2.0, 7.5));
    // Through values the compiler cannot fold, as in the walk.
    volatile double a = -2.0;
    volatile double b = 7.5;
    volatile std::uint32_t x = 132581;
    EXPECT_EQ(-0x1.ffecc8007feccp+0, uniform_from(a, b, x));
}

TEST(MersenneTwister, EndsOfTheDraws)
{
    EXPECT_EQ(0.0, uniform_from(0.0, 1.0, 0));
    EXPECT_EQ(1.0, uniform_from(0.0, 1.0, 0xffffffffu));
    EXPECT_EQ(3, uniform_int_from(3, 6, 0));
    EXPECT_EQ(6, uniform_int_from(3, 6, 0xffffffffu)); // would be 7 before the correction
    EXPECT_EQ(6, uniform_int_from(3, 6, 0xfffffffeu));
    // Each of 3..6 takes a quarter of the outputs, within one output.
    for (int k = 0; k < 4; k++)
    {
        const std::uint32_t quart = static_cast<std::uint32_t>(0x40000000ULL * static_cast<unsigned>(k));
        EXPECT_EQ(3 + k, uniform_int_from(3, 6, quart + 1)) << k;
        EXPECT_EQ(3 + k, uniform_int_from(3, 6, quart + 0x3ffffffeu)) << k;
    }
    // A wide range far from zero: b + 1 can come out of the rounding.
    EXPECT_EQ(2000000000, uniform_int_from(1999999990, 2000000000, 0xffffffffu));
}

TEST(MersenneTwister, BoundsAgreeWithUniformOnBothSides)
{
    const double probabilites[] = {0.0, 1e-10, 0.15, 0.25, 0.5, 0.85, 0.8607298135757446, 0.99999, 1.0};
    for (double p : probabilites)
    {
        const std::uint64_t borne = uniform01_bound(p);
        if (borne > 0)
        {
            EXPECT_LE(uniform_from(0.0, 1.0, static_cast<std::uint32_t>(borne - 1)), p) << p;
        }
        if (borne < 0x100000000ULL)
        {
            EXPECT_GT(uniform_from(0.0, 1.0, static_cast<std::uint32_t>(borne)), p) << p;
        }
    }
    EXPECT_EQ(1u, uniform01_bound(0.0)); // the output 0 draws exactly 0
    EXPECT_EQ(0x100000000ULL, uniform01_bound(1.0));
    EXPECT_EQ(0u, uniform01_bound(-0.5));
}

TEST(MersenneTwister, BulkAccessIsTheSameStream)
{
    init_genrand(99);
    std::mt19937 oracle(99);
    EXPECT_EQ(oracle(), genrand_int32());
    // Wider than a block, starting off a block boundary.
    const std::uint32_t* tirages = genrand_peek(3000);
    std::vector<std::uint32_t> attendues(3000);
    for (std::uint32_t& a : attendues)
        a = oracle();
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(attendues[i], tirages[i]) << i;
    genrand_skip(1234);
    EXPECT_EQ(1235u, genrand_count());
    EXPECT_EQ(attendues[1234], genrand_int32());
    EXPECT_EQ(attendues[1235], genrand_peek(1)[0]);
    EXPECT_EQ(1236u, genrand_count());
}
TEST(MersenneTwister, WindowsAcrossTheBufferEndAreTheSameStream)
{
    init_genrand(2027);
    std::mt19937 oracle(2027);
    // Windows of many sizes, each consumed but for 1 to 17 outputs: the
    // outputs left move back to the buffer's front at every offset within a
    // cache line, and one window wider than the buffer makes it grow.
    std::vector<std::uint32_t> attendues; // the stream from genrand_count() on
    unsigned long long position = 0;
    for (std::size_t tour = 0; tour < 300; tour++)
    {
        const std::size_t n = tour == 150 ? 300000 : 1000 + 7919 * tour % 60000;
        const std::uint32_t* tirages = genrand_peek(n);
        while (attendues.size() < n)
            attendues.push_back(static_cast<std::uint32_t>(oracle()));
        for (std::size_t i = 0; i < n; i++)
            ASSERT_EQ(attendues[i], tirages[i]) << "window " << tour << ", output " << i;
        const std::size_t pris = n - 1 - tour % 17;
        genrand_skip(pris);
        attendues.erase(attendues.begin(), attendues.begin() + static_cast<std::ptrdiff_t>(pris));
        position += pris;
        ASSERT_EQ(position, genrand_count());
    }
}
} // namespace
