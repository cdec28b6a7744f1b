/*
 * Checks that a rabbit's decisions turn at the generator output their thresholds imply, and that
 * each takes the right number of draws. The threshold tests pick outputs with autourDe, queue them
 * with rejouer in the order the rabbit will consume them, and compare the result with tirage. The
 * DrawsOfLapin tests instead let the generator run beside a std::mt19937 of the same seed. All
 * share the one process-wide generator, so the order of calls matters.
 */
#include "Lapin.h"

#include "mersenneTwister.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The draw of one output as the model states it, written here apart from the
// program's own conversion.
double tirage(std::uint64_t sortie)
{
    return static_cast<double>(sortie) * (1.0 / 4294967295.0);
}

// The outputs around the one where "draw <= p" turns false.
std::vector<std::uint32_t> autourDe(double p)
{
    // The product is cut to a whole output and may be off by rounding, so two outputs are taken on
    // either side: 0.5 gives 2147483647, hence 2147483645 to 2147483649. Counting in 64 bits lets
    // the loop stop at 0xffffffff without wrapping.
    const std::uint64_t frontiere = static_cast<std::uint64_t>(p * 4294967295.0);
    std::vector<std::uint32_t> tirages;
    for (std::uint64_t s = frontiere >= 2 ? frontiere - 2 : 0; s <= frontiere + 2 && s <= 0xffffffffULL; s++)
        tirages.push_back(static_cast<std::uint32_t>(s));
    return tirages;
}

// The next draws of the generator will be these outputs.
void rejouer(std::vector<std::uint32_t> tirages)
{
    genrand_rejouer(tirages.data(), tirages.size());
}

// A rabbit of the given sex and maturity, aged by tests it survives.
Lapin lapinDe(bool femelle, unsigned int ageMaturite, unsigned int age)
{
    // As draws these are 0, 0.375, 0.625 and 1, one inside each band cut at 0.15, 0.5 and 0.85.
    // The index needs ageMaturite from 5 to 8.
    const std::uint32_t maturite[] = {0u, 0x60000000u, 0xa0000000u, 0xffffffffu}; // 5, 6, 7, 8 months
    rejouer({femelle ? 0u : 0xffffffffu, maturite[ageMaturite - 5]});
    Lapin lapin;
    for (unsigned int a = 0; a < age; a++)
    {
        // Output 0 is the lowest draw, which survives up to age 179. The verdict is ignored
        // because survie ages the rabbit even in death, which is how ages beyond 180 are reached.
        rejouer({0});
        lapin.survie();
    }
    return lapin;
}

TEST(Lapin, SexAtBirthFollowsTheDrawOnBothSidesOfTheThreshold)
{
    for (std::uint32_t sortie : autourDe(PROBASEXEFEMININ))
    {
        rejouer({sortie, 0});
        const Lapin lapin;
        EXPECT_EQ(tirage(sortie) <= PROBASEXEFEMININ ? 1 : 0, lapin.getGenre()) << sortie;
    }
    EXPECT_EQ(1, lapinDe(true, 5, 0).getGenre());
    EXPECT_EQ(0, lapinDe(false, 5, 0).getGenre());
}

TEST(Lapin, AgeOfMaturityFollowsTheDrawOnBothSidesOfEachThreshold)
{
    for (double seuil : {CINQMOIS, SIXMOISOUMOINS, SEPTMOISOUMOINS})
    {
        for (std::uint32_t sortie : autourDe(seuil))
        {
            const double t = tirage(sortie);
            const unsigned int attendu = t <= CINQMOIS ? 5 : t <= SIXMOISOUMOINS ? 6 : t <= SEPTMOISOUMOINS ? 7 : 8;
            rejouer({0, sortie});
            const Lapin lapin;
            EXPECT_EQ(attendu, lapin.getAgeMaturite()) << "output " << sortie;
            EXPECT_EQ(0u, lapin.getAge());
            EXPECT_TRUE(lapin.estVivant());
        }
    }
    // The draws of exactly 0.15, 0.5 and 0.85 themselves.
    EXPECT_EQ(5u, Lapin::ageMaturiteSelon(0.15));
    EXPECT_EQ(6u, Lapin::ageMaturiteSelon(0.5));
    EXPECT_EQ(7u, Lapin::ageMaturiteSelon(0.85));
    EXPECT_EQ(8u, Lapin::ageMaturiteSelon(0.8500001));
    EXPECT_EQ(1, Lapin::genreSelon(0.5));
}

TEST(Lapin, SurvivalUsesTheBandOfTheAgeBeforeTheMonth)
{
    struct Cas
    {
        unsigned int ageMaturite;
        unsigned int age;
        // Widened back to double by autourDe and by the comparison, so the boundary tested is that
        // of the float value.
        float probabilite;
    };
    // Ages come in pairs on either side of a change of band: with maturity 6, age 119 is still
    // MATURE and 120 is ONZIEMEANNEE.
    const Cas cas[] = {
        {5, 0, IMMATURE},
        {5, 4, IMMATURE},
        {5, 5, MATURE},
        {8, 7, IMMATURE},
        {8, 8, MATURE},
        {6, 119, MATURE},
        {6, 120, ONZIEMEANNEE},
        {6, 131, ONZIEMEANNEE},
        {6, 132, DOUXIEMEANNEE},
        {6, 143, DOUXIEMEANNEE},
        {6, 144, TREIZIEMEANNEE},
        {6, 155, TREIZIEMEANNEE},
        {6, 156, QUATORZIEMEANNEE},
        {6, 167, QUATORZIEMEANNEE},
        {6, 168, QUINZIEMEANNEE},
        {6, 179, QUINZIEMEANNEE},
    };
    for (const Cas& c : cas)
    {
        const Lapin modele = lapinDe(true, c.ageMaturite, c.age);
        for (std::uint32_t sortie : autourDe(c.probabilite))
        {
            // A fresh copy for each output, since survie advances the age.
            Lapin lapin = modele;
            rejouer({sortie});
            EXPECT_EQ(tirage(sortie) <= c.probabilite, lapin.survie())
                << "age " << c.age << ", maturity " << c.ageMaturite << ", output " << sortie;
            EXPECT_EQ(c.age + 1, lapin.getAge());
        }
    }
}

TEST(Lapin, FromHundredAndEightyMonthsNoDrawSaves)
{
    Lapin lapin = lapinDe(false, 7, 180);
    rejouer({0});
    EXPECT_FALSE(lapin.survie());
    EXPECT_EQ(181u, lapin.getAge()); // advanced even in death
    EXPECT_TRUE(lapin.estVivant());  // the verdict is returned, not stored
    Lapin avant = lapinDe(false, 7, 179);
    rejouer({0});
    EXPECT_TRUE(avant.survie());
}

TEST(Lapin, ProcreationOnBothSidesOfItsThreshold)
{
    const Lapin mature = lapinDe(true, 5, 5);
    for (std::uint32_t sortie : autourDe(PROBAPROCREATION))
    {
        Lapin lapin = mature;
        // The first output keeps her alive through the month, the second decides the litter.
        rejouer({0, sortie});
        ASSERT_TRUE(lapin.survie());
        EXPECT_EQ(tirage(sortie) <= PROBAPROCREATION, lapin.fairePetits()) << sortie;
    }
    EXPECT_TRUE(Lapin::procreeSelon(PROBAPROCREATION));
}

// Every draw a rabbit takes comes from the process-wide generator: the next
// output after an operation tells how many it took.
class DrawsOfLapin : public ::testing::Test
{
protected:
    // Both generators start from the same seed before each test, so they stay in step as long as
    // the same number of outputs is taken from each.
    void SetUp() override { init_genrand(31337); }
    std::mt19937 oracle{31337};
    void apresTirages(int nombre)
    {
        // Skips the outputs the rabbit should have used, then compares the next one. That
        // comparison takes one output from both sides, so the check can be repeated within a test.
        for (int i = 0; i < nombre; i++)
            oracle();
        EXPECT_EQ(oracle(), genrand_int32()) << "expected " << nombre << " draws";
    }
};

TEST_F(DrawsOfLapin, ANewbornTakesTwoTheSexFirst)
{
    const double tirageGenre = tirage(oracle());
    const double tirageMaturite = tirage(oracle());
    const Lapin lapin;
    EXPECT_EQ(Lapin::genreSelon(tirageGenre), lapin.getGenre());
    EXPECT_EQ(Lapin::ageMaturiteSelon(tirageMaturite), lapin.getAgeMaturite());
    apresTirages(0);
    EXPECT_EQ(2, Lapin::TIRAGESNAISSANCE);
}

TEST_F(DrawsOfLapin, SurvivalTakesOneAliveOrDead)
{
    // The outputs replayed by lapinDe are not counted: only the survie that follows should advance
    // the generator.
    Lapin jeune = lapinDe(true, 6, 0);
    jeune.survie();
    apresTirages(1);
    Lapin vieux = lapinDe(true, 6, 200);
    EXPECT_FALSE(vieux.survie());
    apresTirages(1);
    EXPECT_EQ(1, Lapin::TIRAGESSURVIE);
}

TEST_F(DrawsOfLapin, ProcreationTakesOneOnlyForAFemaleMatureAtTheStartOfTheMonth)
{
    struct Cas
    {
        bool femelle;
        unsigned int ageMaturite;
        unsigned int age; // before this month's survie
        int tirages;
    };
    // A female of maturity 5 and age 4 turns 5 during survie yet draws nothing; at age 5 before
    // the month she draws once.
    const Cas cas[] = {{true, 5, 4, 0},   {true, 5, 5, 1},  {true, 8, 7, 0},   {true, 8, 8, 1},
                       {true, 6, 150, 1}, {false, 5, 5, 0}, {false, 8, 100, 0}};
    for (const Cas& c : cas)
    {
        Lapin lapin = lapinDe(c.femelle, c.ageMaturite, c.age);
        rejouer({0});
        lapin.survie();
        // Reads ahead the output fairePetits would take.
        const double tirageProcreation = tirage(oracle());
        const bool petits = lapin.fairePetits();
        if (c.tirages == 0)
        {
            EXPECT_FALSE(petits) << c.age;
            // Where nothing was drawn, this call takes the pending output, which puts the
            // generator level with the oracle for the next case.
            EXPECT_EQ(tirageProcreation, tirage(genrand_int32())) << "no draw expected at age " << c.age;
        }
        else
            EXPECT_EQ(Lapin::procreeSelon(tirageProcreation), petits) << c.age;
    }
    apresTirages(0);
    EXPECT_EQ(1, Lapin::TIRAGESPROCREATION);
}

TEST(Lapin, AfficherLapinPrintsFourLines)
{
    const Lapin lapin = lapinDe(true, 7, 3);
    std::ostringstream capture;
    std::streambuf* ancien = std::cout.rdbuf(capture.rdbuf());
    lapin.afficherLapin();
    // Restored before the expectation, so that a failure is reported on the real output and not
    // into capture.
    std::cout.rdbuf(ancien);
    EXPECT_EQ("vivant : 1 (0 mort, 1 vivant)\n"
              "genre : 1 (0 male, 1 femelle)\n"
              "age : 3 (en mois)\n"
              "age de maturité : 7 (en mois)\n",
              capture.str());
}
} // namespace
