// The program's replications against the straightforward walk, with every
// kernel set the machine can run, for a table of experiments: their
// outcomes, the generator's position after each and every month's figures.
#include "simulation.h"

#include "experience.h"
#include "experiences.h"
#include "marcheReference.h"
#include "mersenneTwister.h"
#include "noyaux.h"
#include "noyaux_imposes.h"
#include "population.h"
#include "seuils.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Reference
{
    result_t resultat;
    unsigned long long tirages; // generator position after the replication
    std::vector<bilanMois_t> mois;
};

// A month's figures from the list itself: each rabbit's band by its age now,
// which its next test uses.
bilanMois_t bilanReference(const std::list<LapinReference>& lapins, int mois, std::int64_t naissances,
                           std::int64_t morts)
{
    bilanMois_t b{};
    b.mois = mois;
    b.vivants = static_cast<std::int64_t>(lapins.size());
    b.naissances = naissances;
    b.morts = morts;
    for (const LapinReference& l : lapins)
    {
        const bool mature = l.age >= l.ageMaturite;
        b.femelles += l.genre;
        b.femellesMatures += l.genre == 1 && mature;
        int bande = BANDESEIZIEMEANNEE;
        if (!mature)
            bande = BANDEIMMATURE;
        else if (l.age <= 119)
            bande = BANDEMATURE;
        else if (l.age <= 131)
            bande = BANDEONZIEMEANNEE;
        else if (l.age <= 143)
            bande = BANDEDOUXIEMEANNEE;
        else if (l.age <= 155)
            bande = BANDETREIZIEMEANNEE;
        else if (l.age <= 167)
            bande = BANDEQUATORZIEMEANNEE;
        else if (l.age <= 179)
            bande = BANDEQUINZIEMEANNEE;
        b.parBande[bande]++;
    }
    return b;
}

Reference replicationReference(const experience_t& experience, unsigned int& ageMaximal, PorteesReference& portees)
{
    std::list<LapinReference> lapins;
    std::int64_t nbrMorts = 0;
    for (int i = 0; i < experience.NBRBEBESLAPINSINITIAUX; i++)
        lapins.emplace_back(experience);
    Reference r{};
    const std::int64_t initiaux = static_cast<std::int64_t>(lapins.size());
    r.mois.push_back(bilanReference(lapins, 0, initiaux, 0));
    for (int mois = 0; mois < experience.NBRMOISEXPERIENECE; mois++)
    {
        const std::int64_t avant = static_cast<std::int64_t>(lapins.size());
        const std::int64_t morts = moisReference(lapins, ageMaximal, experience, &portees);
        const std::int64_t apres = static_cast<std::int64_t>(lapins.size());
        r.mois.push_back(bilanReference(lapins, mois + 1, apres - avant + morts, morts));
        nbrMorts += morts;
    }
    const std::int64_t vivants = static_cast<std::int64_t>(lapins.size());
    r.resultat = {vivants, nbrMorts, vivants + nbrMorts};
    r.tirages = genrand_count();
    return r;
}

// One replication against its reference: its outcome, the generator's
// position after it and every month's figures.
void memeReplication(const Reference& attendu, const result_t& resultat, const std::vector<bilanMois_t>& mois,
                     const std::string& contexte)
{
    ASSERT_EQ(attendu.resultat.nbrLapinsVivants, resultat.nbrLapinsVivants) << contexte;
    ASSERT_EQ(attendu.resultat.nbrLapinsMorts, resultat.nbrLapinsMorts) << contexte;
    ASSERT_EQ(attendu.resultat.sommeNaissanceDeLapins, resultat.sommeNaissanceDeLapins) << contexte;
    ASSERT_EQ(attendu.tirages, genrand_count()) << contexte << ": generator position after it";
    ASSERT_EQ(attendu.mois.size(), mois.size()) << contexte;
    for (std::size_t m = 0; m < mois.size(); m++)
    {
        ASSERT_EQ(attendu.mois[m].mois, mois[m].mois) << contexte;
        ASSERT_EQ(attendu.mois[m].vivants, mois[m].vivants) << contexte << ", month " << m;
        ASSERT_EQ(attendu.mois[m].naissances, mois[m].naissances) << contexte << ", month " << m;
        ASSERT_EQ(attendu.mois[m].morts, mois[m].morts) << contexte << ", month " << m;
        ASSERT_EQ(attendu.mois[m].femelles, mois[m].femelles) << contexte << ", month " << m;
        ASSERT_EQ(attendu.mois[m].femellesMatures, mois[m].femellesMatures) << contexte << ", month " << m;
        for (int b = 0; b < NBRBANDESSURVIE; b++)
            ASSERT_EQ(attendu.mois[m].parBande[b], mois[m].parBande[b])
                << contexte << ", month " << m << ", band " << b;
    }
}

// What a set was chosen to exercise, which its reference walk must reach:
// the oldest age tested at least; extinctions within [min, max]; and the
// litters drawn, none at all (porteeMax -1) or their sizes within [min, max]
// with both ends drawn, the largest at least plusGrandeAuMoins. A bound of
// -2 is not checked.
struct Parcours
{
    unsigned int ageMinimal;
    int extinctionsMin, extinctionsMax;
    int porteeMin, porteeMax;
    int plusGrandeAuMoins;
};
constexpr int LIBRE = -2;

struct Cas
{
    const char* nom;
    const char* constantes;
    Parcours parcours;
};

const Cas CAS[] = {
    // This build's experiment, whatever it was configured with.
    {"configure", "", {0, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    // The bands from 120 months on; litters of 2 to 6, sized by comparisons.
    {"vieux",
     "NBRMOISEXPERIENECE=200 NBRBEBESLAPINSINITIAUX=5000 NBREXECUTIONSPOURSTATISTIQUEFIABLE=2 PROBAPROCREATION=0.07 "
     "MINPETITS=2 MAXPETITS=6",
     {150, 0, 0, 2, 6, 0}},
    {"extinction", "PROBAPROCREATION=0.05 MINPETITS=1 MAXPETITS=2", {0, 20, 29, 1, 2, 0}},
    // No month: no litter, and no replication dies out.
    {"sansmois", "NBRMOISEXPERIENECE=0", {0, 0, 0, LIBRE, -1, 0}},
    {"vide", "NBRBEBESLAPINSINITIAUX=0", {0, 30, 30, LIBRE, -1, 0}},
    // Sizes by uniform_int itself, and packets cut short where the outputs of
    // their females might not fit the window.
    {"portees",
     "MINPETITS=0 MAXPETITS=60 PROBAPROCREATION=0.04 NBRMOISEXPERIENECE=90 NBREXECUTIONSPOURSTATISTIQUEFIABLE=6",
     {0, LIBRE, LIBRE, 0, 60, 0}},
    // What a female takes no longer fits in a byte: litters of 128 and more.
    {"grandesportees",
     "MINPETITS=0 MAXPETITS=200 PROBAPROCREATION=0.012 NBRMOISEXPERIENECE=80 NBREXECUTIONSPOURSTATISTIQUEFIABLE=6",
     {0, LIBRE, LIBRE, 0, LIBRE, 128}},
    // Litters that would reserve far more outputs than they take: the
    // window grows as far as the females' chain reaches.
    {"immensesportees",
     "MINPETITS=0 MAXPETITS=3000 PROBAPROCREATION=0.05 NBRMOISEXPERIENECE=26 NBREXECUTIONSPOURSTATISTIQUEFIABLE=3",
     {0, LIBRE, LIBRE, LIBRE, LIBRE, 1000}},
    {"femelles",
     "PROBASEXEFEMININ=1 PROBAPROCREATION=1 MINPETITS=0 MAXPETITS=1 NBRMOISEXPERIENECE=60 "
     "NBREXECUTIONSPOURSTATISTIQUEFIABLE=4",
     {0, LIBRE, LIBRE, 0, 1, 0}},
    // No female: no litter.
    {"males",
     "PROBASEXEFEMININ=0 NBRBEBESLAPINSINITIAUX=40 NBREXECUTIONSPOURSTATISTIQUEFIABLE=5",
     {0, LIBRE, LIBRE, LIBRE, -1, 0}},
    // Rabbits that live to 180 months, in the band where they die next month:
    // no litters, a million initial rabbits, two of them that old.
    {"centenaires",
     "NBRMOISEXPERIENECE=181 NBRBEBESLAPINSINITIAUX=1000000 NBREXECUTIONSPOURSTATISTIQUEFIABLE=1 MINPETITS=0 "
     "MAXPETITS=0",
     {180, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    {"unetaille",
     "MINPETITS=4 MAXPETITS=4 PROBAPROCREATION=1 NBRMOISEXPERIENECE=40 NBREXECUTIONSPOURSTATISTIQUEFIABLE=3",
     {0, 0, 0, 4, 4, 0}},
    // Every survival band at other rates, some rising with age, one certain.
    {"bandes",
     "NBRMOISEXPERIENECE=200 NBRBEBESLAPINSINITIAUX=3000 NBREXECUTIONSPOURSTATISTIQUEFIABLE=2 PROBAPROCREATION=0.01 "
     "MINPETITS=2 MAXPETITS=6 IMMATURE=0.93 MATURE=0.97 ONZIEMEANNEE=0.99 DOUXIEMEANNEE=0.9 TREIZIEMEANNEE=0.999 "
     "QUATORZIEMEANNEE=0.8 QUINZIEMEANNEE=1",
     {175, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    // Other ages of maturity: none at 5 months, none at 7, and faster growth.
    {"maturite",
     "CINQMOIS=0 SIXMOISOUMOINS=0.7 SEPTMOISOUMOINS=0.7 IMMATURE=0.95 MATURE=0.9 NBRMOISEXPERIENECE=80",
     {0, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    // Every rabbit mature at 8 months but for the draw 0; or all at 5.
    {"huitmois",
     "CINQMOIS=0 SIXMOISOUMOINS=0 SEPTMOISOUMOINS=0 IMMATURE=0.99 NBRMOISEXPERIENECE=70",
     {0, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    {"cinqmois",
     "CINQMOIS=1 SIXMOISOUMOINS=1 SEPTMOISOUMOINS=1 NBRMOISEXPERIENECE=70",
     {0, LIBRE, LIBRE, LIBRE, LIBRE, 0}},
    // Immature rabbits never die, mature ones always do: no litter ever.
    {"maturitemortelle", "IMMATURE=1 MATURE=0 NBRMOISEXPERIENECE=30", {0, 30, 30, LIBRE, -1, 0}},
};

void PrintTo(const Cas& cas, std::ostream* sortie)
{
    *sortie << cas.nom;
}

class Replications : public ::testing::TestWithParam<Cas>
{
};

TEST_P(Replications, SameOutcomesDrawsAndMonthsAsTheStraightforwardWalkWithEveryKernelSet)
{
    const Cas& cas = GetParam();
    const experience_t experience = experienceDe(cas.constantes);
    NoyauxImposes imposes(&NOYAUXPORTABLES); // the reference draws through the generator too
    seedLikeTheProgram();
    std::vector<Reference> attendus;
    unsigned int ageMaximal = 0;
    int extinctions = 0;
    PorteesReference portees;
    for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
    {
        attendus.push_back(replicationReference(experience, ageMaximal, portees));
        extinctions += attendus.back().resultat.nbrLapinsVivants == 0;
    }

    const SeuilsMarche seuils = seuilsMarchePour(experience);
    for (const Noyaux* noyaux : noyauxDisponibles())
    {
        imposes.imposer(noyaux);
        seedLikeTheProgram();
        for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        {
            std::vector<bilanMois_t> mois;
            const result_t resultat =
                simulerReplication(experience, seuils, [&mois](const bilanMois_t& bilan) { mois.push_back(bilan); });
            const std::string contexte = std::string(noyaux->nom) + ", replication " + std::to_string(exec + 1);
            ASSERT_NO_FATAL_FAILURE(memeReplication(attendus[exec], resultat, mois, contexte));
        }
        // Without following the months, the same outcomes and draws.
        seedLikeTheProgram();
        for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        {
            ASSERT_EQ(attendus[exec].resultat.nbrLapinsVivants,
                      simulerReplication(experience, seuils).nbrLapinsVivants);
            ASSERT_EQ(attendus[exec].tirages, genrand_count());
        }
    }

    const Parcours& p = cas.parcours;
    EXPECT_GE(ageMaximal, p.ageMinimal) << "oldest age tested";
    if (p.extinctionsMin != LIBRE)
    {
        EXPECT_GE(extinctions, p.extinctionsMin);
    }
    if (p.extinctionsMax != LIBRE)
    {
        EXPECT_LE(extinctions, p.extinctionsMax);
    }
    if (p.porteeMax == -1)
    {
        EXPECT_EQ(0, portees.nombre) << "litters";
    }
    else if (p.porteeMin != LIBRE || p.porteeMax != LIBRE)
    {
        EXPECT_LT(0, portees.nombre) << "litters";
        EXPECT_TRUE(p.porteeMin == LIBRE || portees.plusPetite == p.porteeMin) << "smallest " << portees.plusPetite;
        EXPECT_TRUE(p.porteeMax == LIBRE || portees.plusGrande == p.porteeMax) << "largest " << portees.plusGrande;
    }
    if (p.plusGrandeAuMoins > 0)
    {
        EXPECT_GE(portees.plusGrande, p.plusGrandeAuMoins) << "largest litter";
    }
    RecordProperty("litters", static_cast<int>(portees.nombre));
    RecordProperty("extinctions", extinctions);
    RecordProperty("oldest", static_cast<int>(ageMaximal));
}

INSTANTIATE_TEST_SUITE_P(Experiences, Replications, ::testing::ValuesIn(CAS),
                         [](const ::testing::TestParamInfo<Cas>& info) { return std::string(info.param.nom); });

// Two replications in turn on one population, as an execution runs them:
// the second is the straightforward walk's whatever the first left in the
// population's buffers. The two experiments differ in their rabbits and
// months alone, the thresholds being the population's. With memePosition
// the generator is seeded again in between and brought to where the first
// replication left it, so that the outputs the first computed ahead stand
// for the very position the second starts from, in another stream: the
// generator's position no longer tells them stale, the emptying must.
struct EnTour
{
    const char* nom;
    const char* communes; // the two experiments'
    const char* premiere;
    const char* seconde;
    bool memePosition;
    int porteeAuMoins; // the largest litter of the first, at least
};

const EnTour EN_TOUR[] = {
    // The first one's last month is the first mature one of its 2,000
    // rabbits, and leaves the extras of thousands of outputs computed ahead;
    // the second one's rabbits are mature before it has drawn as many.
    {"suite", "CINQMOIS=1 SIXMOISOUMOINS=1 SEPTMOISOUMOINS=1 IMMATURE=1",
     "NBRBEBESLAPINSINITIAUX=2000 NBRMOISEXPERIENECE=6", "NBRBEBESLAPINSINITIAUX=20 NBRMOISEXPERIENECE=12", false, 0},
    {"memeposition", "CINQMOIS=1 SIXMOISOUMOINS=1 SEPTMOISOUMOINS=1 IMMATURE=1",
     "NBRBEBESLAPINSINITIAUX=2000 NBRMOISEXPERIENECE=6", "NBRBEBESLAPINSINITIAUX=20 NBRMOISEXPERIENECE=12", true, 0},
    // Litters so large that the first grows the packet's buffers, which the
    // second finds back at the size a new population has.
    {"immensesportees",
     "MINPETITS=0 MAXPETITS=100000 PROBAPROCREATION=0.1 CINQMOIS=1 SIXMOISOUMOINS=1 SEPTMOISOUMOINS=1 IMMATURE=1",
     "NBRBEBESLAPINSINITIAUX=64 NBRMOISEXPERIENECE=6", "NBRBEBESLAPINSINITIAUX=40 NBRMOISEXPERIENECE=7", false, 10000},
};

void PrintTo(const EnTour& cas, std::ostream* sortie)
{
    *sortie << cas.nom;
}

class EnTourSurUnePopulation : public ::testing::TestWithParam<EnTour>
{
};

TEST_P(EnTourSurUnePopulation, EachReplicationAsTheStraightforwardWalkWithEveryKernelSet)
{
    const EnTour& cas = GetParam();
    const std::string communes = cas.communes;
    const experience_t experiences[2] = {experienceDe(communes + " " + cas.premiere),
                                         experienceDe(communes + " " + cas.seconde)};
    // Where the second starts drawing its first month: after the first, or
    // at the same position in another stream.
    const auto entreLesDeux = [&](unsigned long long position)
    {
        if (!cas.memePosition)
            return;
        init_genrand(5489);
        const unsigned long long initiaux = 2ULL * static_cast<unsigned>(experiences[1].NBRBEBESLAPINSINITIAUX);
        ASSERT_LT(initiaux, position);
        while (genrand_count() + initiaux < position)
            genrand_int32();
    };

    NoyauxImposes imposes(&NOYAUXPORTABLES); // the reference draws through the generator too
    unsigned int ageMaximal = 0;
    PorteesReference portees[2];
    seedLikeTheProgram();
    Reference attendus[2];
    attendus[0] = replicationReference(experiences[0], ageMaximal, portees[0]);
    ASSERT_NO_FATAL_FAILURE(entreLesDeux(attendus[0].tirages));
    attendus[1] = replicationReference(experiences[1], ageMaximal, portees[1]);
    EXPECT_GE(portees[0].plusGrande, cas.porteeAuMoins) << "largest litter of the first";
    EXPECT_LT(0, attendus[1].resultat.sommeNaissanceDeLapins - experiences[1].NBRBEBESLAPINSINITIAUX)
        << "births in the second";

    const SeuilsMarche seuils = seuilsMarchePour(experiences[0]);
    for (const Noyaux* noyaux : noyauxDisponibles())
    {
        imposes.imposer(noyaux);
        Population population(seuils);
        seedLikeTheProgram();
        for (int r = 0; r < 2; r++)
        {
            if (r == 1)
            {
                ASSERT_NO_FATAL_FAILURE(entreLesDeux(attendus[0].tirages));
            }
            std::vector<bilanMois_t> mois;
            const result_t resultat = simulerReplication(experiences[r], population,
                                                         [&mois](const bilanMois_t& bilan) { mois.push_back(bilan); });
            const std::string contexte = std::string(noyaux->nom) + ", replication " + std::to_string(r + 1);
            ASSERT_NO_FATAL_FAILURE(memeReplication(attendus[r], resultat, mois, contexte));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Experiences, EnTourSurUnePopulation, ::testing::ValuesIn(EN_TOUR),
                         [](const ::testing::TestParamInfo<EnTour>& info) { return std::string(info.param.nom); });

// With no month at all, only the initial rabbits draw.
TEST(Replication, ANewPopulationTakesTwoDrawsARabbitBeforeItsFirstMonth)
{
    const experience_t experience = experienceDe("NBRMOISEXPERIENECE=0");
    const SeuilsMarche seuils = seuilsMarchePour(experience);
    seedLikeTheProgram();
    for (int exec = 1; exec <= 3; exec++)
    {
        const result_t resultat = simulerReplication(experience, seuils);
        EXPECT_EQ(NBRBEBESLAPINSINITIAUX, resultat.nbrLapinsVivants);
        EXPECT_EQ(0, resultat.nbrLapinsMorts);
        EXPECT_EQ(2u * NBRBEBESLAPINSINITIAUX * static_cast<unsigned>(exec), genrand_count());
    }
}

// Executions in turn in one process, as the explorer's module runs them:
// each works out its own experiment's thresholds, whatever ran before it.
// The second differs from the first in survival and litters, the fourth in
// its sexes and births alone.
TEST(Replication, ExecutionsOfOtherExperimentsInTurnEachAsTheStraightforwardWalk)
{
    const char* const tour[] = {
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=4 NBRMOISEXPERIENECE=40",
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=4 NBRMOISEXPERIENECE=40 IMMATURE=0.8 MATURE=0.9 MINPETITS=0 MAXPETITS=9",
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=4 NBRMOISEXPERIENECE=40",
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=4 NBRMOISEXPERIENECE=40 PROBASEXEFEMININ=0.8 PROBAPROCREATION=0.5",
    };
    const std::vector<unsigned long> cle(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT);
    for (const char* constantes : tour)
    {
        const experience_t experience = experienceDe(constantes);
        seedLikeTheProgram();
        std::ostringstream attendues;
        attendues << "replication,vivants,morts,naissances,tirages\n";
        unsigned int ageMaximal = 0;
        PorteesReference portees;
        for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        {
            const unsigned long long avant = genrand_count();
            const result_t r = replicationReference(experience, ageMaximal, portees).resultat;
            attendues << exec + 1 << ',' << r.nbrLapinsVivants << ',' << r.nbrLapinsMorts << ','
                      << r.sommeNaissanceDeLapins << ',' << genrand_count() - avant << '\n';
        }

        std::ostringstream replications;
        sorties_t sorties{};
        sorties.replications = &replications;
        executerExperience(experience, cle, sorties, "", "", 0);
        EXPECT_EQ(attendues.str(), replications.str()) << constantes;
    }
}
} // namespace
