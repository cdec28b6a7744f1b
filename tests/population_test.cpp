// Months of crafted populations, every age and band among them, against the
// straightforward walk, with every kernel set; and running out of
// memory at each of the walk's allocations.
#include "population.h"

#include "marcheReference.h"
#include "mersenneTwister.h"
#include "noyaux.h"
#include "noyaux_imposes.h"
#include "simulation.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
// A rabbit of the given sex, maturity and age, made through its own draws.
Lapin lapinDe(int genre, unsigned int ageMaturite, unsigned int age)
{
    const std::uint32_t maturite[] = {0u, 0x60000000u, 0xa0000000u, 0xffffffffu}; // 5, 6, 7, 8 months
    std::vector<std::uint32_t> tirages = {genre == 1 ? 0u : 0xffffffffu, maturite[ageMaturite - 5]};
    genrand_rejouer(tirages.data(), tirages.size());
    Lapin lapin;
    const std::uint32_t zero = 0;
    for (unsigned int a = 0; a < age; a++)
    {
        genrand_rejouer(&zero, 1);
        lapin.survie();
    }
    return lapin;
}

struct Modele
{
    std::list<LapinReference> reference;
    std::vector<Lapin> lapins;
};

// Cohorts of the given ages and sizes, youngest first, rabbits drawn at random
// (or all females).
Modele modele(const std::vector<std::pair<unsigned int, std::size_t>>& cohortes, bool femelles, unsigned graine)
{
    std::mt19937 hasard(graine);
    Modele m;
    for (const auto& cohorte : cohortes)
    {
        for (std::size_t i = 0; i < cohorte.second; i++)
        {
            const int genre = femelles || (hasard() & 1u) ? 1 : 0;
            const unsigned int maturite = 5 + hasard() % 4;
            m.reference.emplace_back(genre, maturite, cohorte.first);
            m.lapins.push_back(lapinDe(genre, maturite, cohorte.first));
        }
    }
    return m;
}

void memesLapins(const std::list<LapinReference>& attendus, const Population& population, const std::string& contexte)
{
    const std::vector<EtatLapin> lapins = population.lapins();
    ASSERT_EQ(attendus.size(), lapins.size()) << contexte;
    std::size_t i = 0;
    for (const LapinReference& attendu : attendus)
    {
        const EtatLapin& lapin = lapins[i];
        ASSERT_EQ(attendu.age, lapin.age) << contexte << ", rabbit " << i;
        ASSERT_EQ(attendu.genre, lapin.genre) << contexte << ", rabbit " << i;
        if (lapin.age < 8)
        {
            ASSERT_EQ(attendu.ageMaturite, lapin.ageMaturite) << contexte << ", rabbit " << i;
        }
        i++;
    }
}

struct CasDePopulation
{
    const char* nom;
    std::vector<std::pair<unsigned int, std::size_t>> cohortes; // age, rabbits
    bool femelles;
    int mois;
};

std::vector<CasDePopulation> casDePopulation()
{
    std::vector<std::pair<unsigned int, std::size_t>> tousLesAges;
    for (unsigned int age = 0; age <= 185; age++)
        tousLesAges.push_back({age, 3 + (age * 37) % 90});
    return {
        {"every age from 0 to 185, the bands and certain death", tousLesAges, false, 2},
        {"young cohorts, past a word and past a slice", {{0, 9000}, {1, 65}, {3, 64}, {4, 1}}, false, 1},
        {"mixed cohorts of 5 to 7 months", {{5, 700}, {6, 129}, {7, 3000}}, false, 3},
        {"many packets of mature females", {{9, 7000}, {60, 2100}}, true, 2},
        {"one rabbit", {{119, 1}}, true, 4},
        {"none", {}, false, 2},
    };
}

TEST(Population, MonthsOfCraftedPopulationsAsTheStraightforwardWalk)
{
    for (const CasDePopulation& cas : casDePopulation())
    {
        for (const Noyaux* noyaux : noyauxDisponibles())
        {
            const std::string contexte = std::string(cas.nom) + ", " + noyaux->nom;
            NoyauxImposes imposes(&NOYAUXPORTABLES);
            Modele m = modele(cas.cohortes, cas.femelles, 11);
            imposes.imposer(noyaux);
            Population population(seuilsMarchePour(EXPERIENCECONFIGUREE));
            for (const Lapin& lapin : m.lapins)
                population.placerEnQueue(lapin);
            memesLapins(m.reference, population, contexte + ", as placed");

            for (int mois = 1; mois <= cas.mois; mois++)
            {
                init_genrand(1000u + static_cast<unsigned>(mois));
                unsigned int ageMaximal = 0;
                const std::int64_t mortsAttendues = moisReference(m.reference, ageMaximal);
                const unsigned long long tiragesAttendus = genrand_count();
                init_genrand(1000u + static_cast<unsigned>(mois));
                const std::int64_t morts = population.mois();
                const std::string apres = contexte + ", month " + std::to_string(mois);
                ASSERT_EQ(mortsAttendues, morts) << apres;
                ASSERT_EQ(tiragesAttendus, genrand_count()) << apres;
                ASSERT_EQ(m.reference.size(), population.taille()) << apres;
                memesLapins(m.reference, population, apres);
            }
        }
    }
}

TEST(Population, RabbitsArePlacedYoungestFirst)
{
    Population population(seuilsMarchePour(EXPERIENCECONFIGUREE));
    population.placerEnQueue(lapinDe(1, 6, 2));
    population.placerEnQueue(lapinDe(0, 8, 2));
    population.placerEnQueue(lapinDe(1, 5, 30));
    EXPECT_THROW(population.placerEnQueue(lapinDe(1, 5, 29)), std::invalid_argument);
    const std::vector<EtatLapin> lapins = population.lapins();
    ASSERT_EQ(3u, lapins.size());
    EXPECT_EQ(6u, lapins[0].ageMaturite);
    EXPECT_EQ(8u, lapins[1].ageMaturite);
    EXPECT_EQ(0, lapins[1].genre);
    EXPECT_EQ(30u, lapins[2].age);
}

// Every allocation of a replication fails in turn: each failure is a
// std::bad_alloc out of it, with nothing left behind (the sanitizer build
// checks for leaks), and the next replication is whole: after every failure
// when apresChacune, else after the last. Returns the allocations tried.
long echouerAChaqueAllocation(const std::function<result_t()>& replication, bool apresChacune)
{
    init_genrand(77);
    const result_t attendu = replication();
    const unsigned long long tirages = genrand_count();
    long echecs = 0;
    for (long n = 0;; n++)
    {
        init_genrand(77);
        echouerAllocationApres(n);
        bool echoue = false;
        try
        {
            replication();
        }
        catch (const std::bad_alloc&)
        {
            echoue = true;
        }
        echouerAllocationApres(-1);
        if (!echoue)
            break;
        echecs++;
        if (n >= 100000)
        {
            ADD_FAILURE() << "a replication that never completes";
            break;
        }
        if (apresChacune)
        {
            init_genrand(77);
            const result_t apres = replication();
            EXPECT_EQ(attendu.nbrLapinsVivants, apres.nbrLapinsVivants) << "after allocation " << n << " failed";
            EXPECT_EQ(tirages, genrand_count()) << "after allocation " << n << " failed";
        }
    }
    init_genrand(77);
    const result_t apres = replication();
    EXPECT_EQ(attendu.nbrLapinsVivants, apres.nbrLapinsVivants);
    EXPECT_EQ(tirages, genrand_count());
    return echecs;
}

// On a population of its own each time, and on one population that every
// replication empties first, as an execution's do: whatever a month cut
// short left in it.
TEST(Population, RunningOutOfMemoryAtEachAllocationIsABadAllocAndNothingElse)
{
    const SeuilsMarche seuils = seuilsMarchePour(EXPERIENCECONFIGUREE);
    const long nouvelle =
        echouerAChaqueAllocation([&seuils] { return simulerReplication(EXPERIENCECONFIGUREE, seuils); }, false);
    Population population(seuils);
    const long reutilisee =
        echouerAChaqueAllocation([&population] { return simulerReplication(EXPERIENCECONFIGUREE, population); }, true);
    // The packet's buffers, the cohorts' planes and the newborns', grown month by month.
    EXPECT_GT(nouvelle, 20) << "allocations tried";
    // The packet's buffers are had once and for all.
    EXPECT_LT(reutilisee, nouvelle) << "allocations tried on the population reused";
    RecordProperty("allocations", static_cast<int>(nouvelle));
    RecordProperty("allocationsReutilisee", static_cast<int>(reutilisee));
}
} // namespace
