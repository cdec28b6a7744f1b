// The program's replications against the straightforward walk, on every set
// of inner loops the machine can run. Built once per set of constants.
#include "simulation.h"

#include "marcheReference.h"
#include "mersenneTwister.h"
#include "noyaux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Reference
{
    result_t resultat;
    unsigned long long sorties; // generator position after the replication
};

Reference replicationReference(unsigned int& ageMaximal)
{
    std::list<LapinReference> lapins;
    std::int64_t nbrMorts = 0;
    for (int i = 0; i < NBRBEBESLAPINSINITIAUX; i++)
        lapins.emplace_back();
    for (int mois = 0; mois < NBRMOISEXPERIENECE; mois++)
        nbrMorts += moisReference(lapins, ageMaximal);
    const std::int64_t vivants = static_cast<std::int64_t>(lapins.size());
    return {{vivants, nbrMorts, vivants + nbrMorts}, genrand_count()};
}

void seedLikeTheProgram()
{
    unsigned long init[4] = {0x123, 0x234, 0x345, 0x456};
    init_by_array(init, 4);
}

TEST(Replications, SameOutcomesAndSameDrawsAsTheStraightforwardWalkOnEveryPath)
{
    imposerNoyaux(&NOYAUXPORTABLES); // the reference draws through the generator too
    seedLikeTheProgram();
    std::vector<Reference> attendus;
    unsigned int ageMaximal = 0;
    int extinctions = 0;
    for (int exec = 0; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
    {
        attendus.push_back(replicationReference(ageMaximal));
        extinctions += attendus.back().resultat.nbrLapinsVivants == 0;
    }

    std::string chemins;
    for (const Noyaux* noyau : noyauxDisponibles())
    {
        chemins += std::string(chemins.empty() ? "" : " ") + noyau->nom;
        imposerNoyaux(noyau);
        seedLikeTheProgram();
        for (int exec = 0; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        {
            const result_t resultat = simulerReplication();
            const Reference& attendu = attendus[exec];
            ASSERT_EQ(attendu.resultat.nbrLapinsVivants, resultat.nbrLapinsVivants)
                << noyau->nom << ", replication " << exec + 1;
            ASSERT_EQ(attendu.resultat.nbrLapinsMorts, resultat.nbrLapinsMorts)
                << noyau->nom << ", replication " << exec + 1;
            ASSERT_EQ(attendu.resultat.sommeNaissanceDeLapins, resultat.sommeNaissanceDeLapins);
            ASSERT_EQ(attendu.sorties, genrand_count())
                << noyau->nom << ", generator position after replication " << exec + 1;
        }
    }
    imposerNoyaux(nullptr);

    // What this set of constants was chosen to exercise.
#ifdef LAPINS_TEST_AGE_MINIMAL
    EXPECT_GE(ageMaximal, static_cast<unsigned int>(LAPINS_TEST_AGE_MINIMAL)) << "oldest age tested";
#endif
#ifdef LAPINS_TEST_EXTINCTIONS
    EXPECT_GE(extinctions, LAPINS_TEST_EXTINCTIONS);
#endif
    RecordProperty("paths", chemins);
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
