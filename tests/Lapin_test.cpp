#include "Lapin.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <string>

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
    const std::uint64_t frontiere = static_cast<std::uint64_t>(p * 4294967295.0);
    std::vector<std::uint32_t> sorties;
    for (std::uint64_t s = frontiere >= 2 ? frontiere - 2 : 0; s <= frontiere + 2 && s <= 0xffffffffULL; s++)
        sorties.push_back(static_cast<std::uint32_t>(s));
    return sorties;
}

// A rabbit of the given sex and maturity, aged by surviving draws of 0.
Lapin lapinDe(bool femelle, unsigned int ageMaturite, unsigned int age)
{
    const std::uint32_t genre = femelle ? 0u : 0xffffffffu;
    const std::uint32_t maturite[] = {0u, 0x60000000u, 0xa0000000u, 0xffffffffu}; // 5, 6, 7, 8 months
    Lapin lapin(genre, maturite[ageMaturite - 5]);
    for (unsigned int a = 0; a < age; a++)
        lapin.survie(0);
    return lapin;
}

TEST(Lapin, SexAtBirthFollowsTheDrawOnBothSidesOfTheThreshold)
{
    for (std::uint32_t sortie : autourDe(PROBASEXEFEMININ))
    {
        const Lapin lapin(sortie, 0);
        EXPECT_EQ(tirage(sortie) <= PROBASEXEFEMININ ? 1 : 0, lapin.getGenre()) << sortie;
    }
    EXPECT_EQ(1, Lapin(0, 0).getGenre());
    EXPECT_EQ(0, Lapin(0xffffffffu, 0).getGenre());
}

TEST(Lapin, AgeOfMaturityFollowsTheDrawOnBothSidesOfEachThreshold)
{
    for (double seuil : {CINQMOIS, SIXMOISOUMOINS, SEPTMOISOUMOINS})
    {
        for (std::uint32_t sortie : autourDe(seuil))
        {
            const double t = tirage(sortie);
            const unsigned int attendu = t <= CINQMOIS ? 5 : t <= SIXMOISOUMOINS ? 6 : t <= SEPTMOISOUMOINS ? 7 : 8;
            const Lapin lapin(0, sortie);
            EXPECT_EQ(attendu, lapin.getAgeMaturite()) << "output " << sortie;
            EXPECT_EQ(0u, lapin.getAge());
            EXPECT_TRUE(lapin.estVivant());
        }
    }
    EXPECT_EQ(5u, Lapin(0, 0).getAgeMaturite());
    EXPECT_EQ(8u, Lapin(0, 0xffffffffu).getAgeMaturite());
}

TEST(Lapin, SurvivalUsesTheBandOfTheAgeBeforeTheMonth)
{
    struct Cas
    {
        unsigned int ageMaturite;
        unsigned int age;
        float probabilite;
    };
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
        for (std::uint32_t sortie : autourDe(c.probabilite))
        {
            Lapin lapin = lapinDe(true, c.ageMaturite, c.age);
            EXPECT_EQ(tirage(sortie) <= c.probabilite, lapin.survie(sortie))
                << "age " << c.age << ", maturity " << c.ageMaturite << ", output " << sortie;
            EXPECT_EQ(c.age + 1, lapin.getAge());
        }
    }
}

TEST(Lapin, FromHundredAndEightyMonthsNoDrawSaves)
{
    Lapin lapin = lapinDe(false, 7, 180);
    EXPECT_FALSE(lapin.survie(0));
    EXPECT_EQ(181u, lapin.getAge()); // advanced even in death
    EXPECT_TRUE(lapin.estVivant());  // the verdict is returned, not stored
    Lapin avant = lapinDe(false, 7, 179);
    EXPECT_TRUE(avant.survie(0));
}

TEST(Lapin, ProcreationOnBothSidesOfItsThreshold)
{
    for (std::uint32_t sortie : autourDe(PROBAPROCREATION))
        EXPECT_EQ(tirage(sortie) <= PROBAPROCREATION, Lapin::procreation(sortie)) << sortie;
}

TEST(Lapin, OnlyAFemaleMatureAtTheStartOfTheMonthMayProcreate)
{
    struct Cas
    {
        bool femelle;
        unsigned int ageMaturite;
        unsigned int age; // before this month's survie
        bool peut;
    };
    const Cas cas[] = {{true, 5, 4, false},  {true, 5, 5, true},   {true, 8, 7, false},   {true, 8, 8, true},
                       {true, 6, 150, true}, {false, 5, 5, false}, {false, 8, 100, false}};
    for (const Cas& c : cas)
    {
        Lapin lapin = lapinDe(c.femelle, c.ageMaturite, c.age);
        EXPECT_EQ(c.peut, lapin.estFemelleMature()) << c.age;
        lapin.survie(0);
        EXPECT_EQ(c.peut, lapin.peutProcreer()) << c.age;
    }
}

// Every draw a rabbit takes comes from the process-wide generator: the next
// output after an operation tells how many it took.
class DrawsOfLapin : public ::testing::Test
{
protected:
    void SetUp() override { init_genrand(31337); }
    std::mt19937 oracle{31337};
    void apresTirages(int nombre)
    {
        for (int i = 0; i < nombre; i++)
            oracle();
        EXPECT_EQ(oracle(), genrand_int32()) << "expected " << nombre << " draws";
    }
};

TEST_F(DrawsOfLapin, ANewbornTakesTwoTheSexFirst)
{
    const std::uint32_t tirageGenre = oracle();
    const std::uint32_t tirageMaturite = oracle();
    const Lapin attendu(tirageGenre, tirageMaturite);
    const Lapin lapin;
    EXPECT_EQ(attendu.getGenre(), lapin.getGenre());
    EXPECT_EQ(attendu.getAgeMaturite(), lapin.getAgeMaturite());
    apresTirages(0);
}

TEST_F(DrawsOfLapin, SurvivalTakesOneAliveOrDead)
{
    Lapin jeune = lapinDe(true, 6, 0);
    jeune.survie();
    apresTirages(1);
    Lapin vieux = lapinDe(true, 6, 200);
    EXPECT_FALSE(vieux.survie());
    apresTirages(1);
}

TEST_F(DrawsOfLapin, ProcreationTakesOneOnlyForAMatureFemale)
{
    Lapin male = lapinDe(false, 5, 20);
    male.survie(0);
    EXPECT_FALSE(male.fairePetits());
    Lapin immature = lapinDe(true, 8, 7);
    immature.survie(0);
    EXPECT_FALSE(immature.fairePetits());
    apresTirages(0);

    Lapin femelle = lapinDe(true, 5, 5);
    femelle.survie(0);
    const bool attendu = tirage(oracle()) <= PROBAPROCREATION;
    EXPECT_EQ(attendu, femelle.fairePetits());
    apresTirages(0);
}

TEST(Lapin, AfficherLapinPrintsFourLines)
{
    std::ostringstream capture;
    std::streambuf* ancien = std::cout.rdbuf(capture.rdbuf());
    lapinDe(true, 7, 3).afficherLapin();
    std::cout.rdbuf(ancien);
    EXPECT_EQ("vivant : 1 (0 mort, 1 vivant)\n"
              "genre : 1 (0 male, 1 femelle)\n"
              "age : 3 (en mois)\n"
              "age de maturité : 7 (en mois)\n",
              capture.str());
}
} // namespace
