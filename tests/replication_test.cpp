// The program's replications against a straightforward walk written here: a
// linked list of rabbits, a death list, and every decision taken as
// "uniform(0, 1) <= p" in double precision. Built once per set of constants.
#include "simulation.h"

#include "mersenneTwister.h"
#include "population.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace
{
struct LapinReference
{
    int genre = 0;
    unsigned int age = 0;
    unsigned int ageMaturite = 0;

    LapinReference()
    {
        const double tirageGenre = uniform(0, 1);
        if (tirageGenre <= PROBASEXEFEMININ)
            genre = 1;
        const double tirageMaturite = uniform(0, 1);
        if (tirageMaturite <= CINQMOIS)
            ageMaturite = 5;
        else if (tirageMaturite <= SIXMOISOUMOINS)
            ageMaturite = 6;
        else if (tirageMaturite <= SEPTMOISOUMOINS)
            ageMaturite = 7;
        else
            ageMaturite = 8;
    }

    bool survie(unsigned int& ageMaximal)
    {
        const double tirageMort = uniform(0, 1);
        const unsigned int a = age;
        ageMaximal = a > ageMaximal ? a : ageMaximal;
        age = a + 1;
        if (a < ageMaturite)
            return tirageMort <= IMMATURE;
        if (a <= 119)
            return tirageMort <= MATURE;
        if (a <= 131)
            return tirageMort <= ONZIEMEANNEE;
        if (a <= 143)
            return tirageMort <= DOUXIEMEANNEE;
        if (a <= 155)
            return tirageMort <= TREIZIEMEANNEE;
        if (a <= 167)
            return tirageMort <= QUATORZIEMEANNEE;
        if (a <= 179)
            return tirageMort <= QUINZIEMEANNEE;
        return false;
    }

    bool fairePetits()
    {
        if (genre != 1 || age - 1 < ageMaturite)
            return false;
        const double tirageProcreation = uniform(0, 1);
        return tirageProcreation <= PROBAPROCREATION;
    }
};

struct Reference
{
    result_t resultat;
    unsigned long long sorties; // generator position after the replication
};

Reference replicationReference(unsigned int& ageMaximal)
{
    std::list<LapinReference> lapins;
    std::vector<std::list<LapinReference>::iterator> morts;
    std::int64_t nbrMorts = 0;
    for (int i = 0; i < NBRBEBESLAPINSINITIAUX; i++)
        lapins.emplace_back();
    for (int mois = 0; mois < NBRMOISEXPERIENECE; mois++)
    {
        for (auto it = lapins.begin(); it != lapins.end(); ++it)
        {
            if (!it->survie(ageMaximal))
                morts.push_back(it);
            else if (it->fairePetits())
            {
                const int nombrePetits = uniform_int(MINPETITS, MAXPETITS);
                for (int k = 0; k < nombrePetits; k++)
                    lapins.emplace_front();
            }
        }
        for (auto it : morts)
            lapins.erase(it);
        nbrMorts += static_cast<std::int64_t>(morts.size());
        morts.clear();
    }
    const std::int64_t vivants = static_cast<std::int64_t>(lapins.size());
    return {{vivants, nbrMorts, vivants + nbrMorts}, genrand_count()};
}

void seedLikeTheProgram()
{
    unsigned long init[4] = {0x123, 0x234, 0x345, 0x456};
    init_by_array(init, 4);
}

TEST(Replications, SameOutcomesAndSameDrawsAsTheStraightforwardWalk)
{
    seedLikeTheProgram();
    std::vector<Reference> attendus;
    unsigned int ageMaximal = 0;
    int extinctions = 0;
    for (int exec = 0; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
    {
        attendus.push_back(replicationReference(ageMaximal));
        extinctions += attendus.back().resultat.nbrLapinsVivants == 0;
    }

    seedLikeTheProgram();
    for (int exec = 0; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
    {
        const result_t resultat = simulerReplication();
        const Reference& attendu = attendus[exec];
        ASSERT_EQ(attendu.resultat.nbrLapinsVivants, resultat.nbrLapinsVivants) << "replication " << exec + 1;
        ASSERT_EQ(attendu.resultat.nbrLapinsMorts, resultat.nbrLapinsMorts) << "replication " << exec + 1;
        ASSERT_EQ(attendu.resultat.sommeNaissanceDeLapins, resultat.sommeNaissanceDeLapins);
        ASSERT_EQ(attendu.sorties, genrand_count()) << "generator position after replication " << exec + 1;
    }

    // What this set of constants was chosen to exercise.
#ifdef LAPINS_TEST_AGE_MINIMAL
    EXPECT_GE(ageMaximal, static_cast<unsigned int>(LAPINS_TEST_AGE_MINIMAL)) << "oldest age tested";
#endif
#ifdef LAPINS_TEST_EXTINCTIONS
    EXPECT_GE(extinctions, LAPINS_TEST_EXTINCTIONS);
#endif
    RecordProperty("extinctions", extinctions);
    RecordProperty("oldest", static_cast<int>(ageMaximal));
}

#if LAPINS_NBRMOISEXPERIENECE == 0
// With no month at all, only the initial rabbits draw.
TEST(Replications, ANewPopulationTakesTwoDrawsARabbitBeforeItsFirstMonth)
{
    seedLikeTheProgram();
    for (int exec = 1; exec <= 3; exec++)
    {
        const result_t resultat = simulerReplication();
        EXPECT_EQ(NBRBEBESLAPINSINITIAUX, resultat.nbrLapinsVivants);
        EXPECT_EQ(0, resultat.nbrLapinsMorts);
        EXPECT_EQ(2u * NBRBEBESLAPINSINITIAUX * static_cast<unsigned>(exec), genrand_count());
    }
}
#endif
} // namespace

namespace
{
// The walk takes a litter's size by comparing its output with precomputed
// thresholds: it must agree with uniform_int on both sides of every one.
TEST(Replications, LitterSizeAgreesWithUniformIntAtEveryThreshold)
{
    std::vector<std::uint32_t> sorties = {0u, 1u, 0x7fffffffu, 0xfffffffeu, 0xffffffffu};
    const double largeur = static_cast<double>(MAXPETITS) + 1.0 - MINPETITS;
    for (int v = MINPETITS + 1; v <= MAXPETITS + 1; v++)
    {
        // Where (largeur * r + MINPETITS) reaches v, within a few outputs.
        const double frontiere = (v - MINPETITS) / largeur * 4294967295.0;
        const std::int64_t centre = static_cast<std::int64_t>(frontiere);
        for (std::int64_t s = centre - 3; s <= centre + 3; s++)
            if (s >= 0 && s <= 0xffffffffLL)
                sorties.push_back(static_cast<std::uint32_t>(s));
    }
    for (std::uint32_t sortie : sorties)
        EXPECT_EQ(uniform_int_from(MINPETITS, MAXPETITS, sortie), nombrePetitsDe(sortie)) << "output " << sortie;
}
} // namespace
