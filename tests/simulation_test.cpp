/*
 * Compares the printed report and footer with text worked out beforehand, and the replications
 * with pinned counts. The report tests hand afficherResultats made-up living and dead counts, one
 * pair per replication, and check digits, accents and blank lines as printed. The replication
 * tests share the global generator: seedLikeTheProgram has to come before a run, and genrand_count
 * then gives the outputs drawn since that seeding. The stop test takes its expected counts from an
 * uninterrupted run and holds four interrupted ones to them.
 */
#include "simulation.h"

#include "experiences.h"
#include "mersenneTwister.h"
#include "population.h"
#include "seuils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Appends to debut, so the values passed in come first: repeated(0, 1, repeated(100, 29)) is 29
// hundreds followed by one extinct replication.
std::vector<std::int64_t> repeated(std::int64_t valeur, int fois, std::vector<std::int64_t> debut = {})
{
    debut.insert(debut.end(), static_cast<std::size_t>(fois), valeur);
    return debut;
}

// The mean of 1 to n is (n + 1) / 2, hence the 61 and 61.5 expected for 121 and 122 survivors.
std::vector<std::int64_t> oneTo(int n)
{
    std::vector<std::int64_t> v;
    for (int i = 1; i <= n; i++)
        v.push_back(i);
    return v;
}

// The report after the listing.
std::string summaryOf(const std::vector<std::int64_t>& vivants)
{
    std::ostringstream sortie;
    afficherResultats(sortie, vivants, std::vector<std::int64_t>(vivants.size(), 7));
    const std::string texte = sortie.str();
    // Without the heading, find returns npos and substr throws std::out_of_range, so a missing
    // summary fails the test as well.
    return texte.substr(texte.find("\nIl y a donc"));
}

// 1.125 is the mean litter, (3 + 6) / 2 = 4.5, times the 0.25 chance of procreation.
const std::string RECAP = "Résultats obtenus avec NBRBEBESLAPINSINITIAUX = 7 et PROBASEXEFEMININ = 0.5\n"
                          "Une femelle mature peut donc espérer obtenir 1.125 petits par mois car MINPETITS = 3; "
                          "MAXPETITS = 6; PROBAPROCREATION = 0.25;\n";
// Takes the interval's place below 10 survivors; the cases with 9 and with 10 sit on the two sides
// of that limit.
const std::string TROPRARE = "La perduration de l'espèce est trop rare pour effectuer une étude statistique fiable\n";

// The mean counts extinct executions as 0: 29 hundreds over 30 executions give 96.6667. The
// figures are passed as text so that their printed rounding is compared too.
std::string summary(int executions, const char* moyenne, const char* pourcentage)
{
    return "\nIl y a donc eu en moyenne, sur " + std::to_string(executions) + " exécutions, " + moyenne +
           " lapins vivants à la fin du 100 ième mois.\nL'espèce a perduré jusqu'à la fin de " + pourcentage +
           "% des exécutions\n\n";
}

std::string interval(int n, const char* inf, const char* sup)
{
    return "L'espèce a perduré " + std::to_string(n) +
           " fois, on peut donc réaliser une étude statistique :\nUne fois que l'espèce a réussi à perdurer, le "
           "nombre de lapins vivants à la fin du 100 ième mois a 95% de chances d'appartenir à l'intervalle [" +
           inf + " ; " + sup + "]\n";
}

// Expected lines worked out apart from the program, with the same order of
// operations (single precision for the percentage).
TEST(Summary, CraftedOutcomes)
{
    struct Cas
    {
        const char* nom;
        std::vector<std::int64_t> vivants;
        std::string attendu;
    };
    // In the case of 10 survivors among 30, 550 / 30 = 18.3333 is the mean and also the middle of
    // the interval from -16.7859 to 53.4526.
    const Cas cas[] = {
        {"all survive, equal", repeated(42, 30), summary(30, "42", "100") + interval(30, "42", "42")},
        {"one extinction", repeated(0, 1, repeated(100, 29)),
         summary(30, "96.6667", "96.6667") + interval(29, "95.3765", "97.9568")},
        {"29 extinctions", repeated(0, 29, {5}), summary(30, "0.166667", "3.33334") + TROPRARE},
        {"all extinct", repeated(0, 30), summary(30, "0", "0") + TROPRARE},
        {"10 survivors, 9 degrees of freedom", repeated(0, 20, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}),
         summary(30, "18.3333", "33.3333") + interval(10, "-16.7859", "53.4526")},
        {"9 survivors", repeated(0, 21, {10, 20, 30, 40, 50, 60, 70, 80, 90}), summary(30, "15", "30") + TROPRARE},
        {"equal survivors among extinctions", repeated(0, 10, repeated(7, 20)),
         summary(30, "4.66667", "66.6667") + interval(20, "3.54628", "5.78706")},
        // Past the 121 rows of the table the quantile is its limit, 1.960.
        {"121 survivors", oneTo(121), summary(121, "61", "100") + interval(121, "54.6867", "67.3133")},
        {"122 survivors", oneTo(122), summary(122, "61.5", "100") + interval(122, "55.2249", "67.7751")},
        {"123 survivors", oneTo(123), summary(123, "62", "100") + interval(123, "55.6995", "68.3005")},
        {"200 survivors", oneTo(200), summary(200, "100.5", "100") + interval(200, "92.4784", "108.522")},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(c.attendu + RECAP, summaryOf(c.vivants)) << c.nom;
}

TEST(Summary, ListingLinesInReplicationOrder)
{
    std::vector<std::int64_t> vivants(30, 0);
    std::vector<std::int64_t> morts(30, 7);
    vivants[0] = 5539;
    morts[0] = 7250;
    vivants[29] = 3000000000LL; // beyond 32 bits
    morts[29] = 5000000000LL;
    std::ostringstream sortie;
    afficherResultats(sortie, vivants, morts);
    const std::string texte = sortie.str();
    // Position 0 means that nothing precedes the listing. Births are the living plus the dead:
    // 5539 + 7250 = 12789.
    EXPECT_EQ(0u, texte.find("Execution n°1 au bout du 100 ième mois : 5539 lapins vivants; 7250 lapins morts --> "
                             "ça fait 12789 naissances de lapins en tout.\nExecution n°2 au bout du 100 ième mois : 0 "
                             "lapins vivants; 7 lapins morts"));
    EXPECT_NE(std::string::npos,
              texte.find("\nExecution n°30 au bout du 100 ième mois : 3000000000 lapins vivants; 5000000000 lapins "
                         "morts --> ça fait 8000000000 naissances de lapins en tout.\n\nIl y a donc"));
}

// The expected dates are those of the epoch in UTC, so the zone is set before each test. It stays
// set for the rest of the process.
class Footer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(Footer, DatesAndBreakdownOfTheDuration)
{
    std::ostringstream sortie;
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit, so that two units exchanged or a wrong
    // remainder would show.
    afficherPiedDePage(sortie, "Dec  2 2026", "03:04:05", 0, 90061);
    EXPECT_EQ("\n\nCompilation effectuée le Dec  2 2026 à 03:04:05\n"
              "Exécution lancée le Thu Jan  1 00:00:00 1970\n"
              "Exécution achevée le Fri Jan  2 01:01:01 1970\n"
              "Le programme a donc été exécuté en 90061 secondes : 1 jours, 1 heures, 1 minutes et 1 secondes\n",
              sortie.str());
}

TEST_F(Footer, ElapsedSeconds)
{
    struct Cas
    {
        std::time_t begin, end;
        unsigned long secondes;
    };
    const Cas cas[] = {{1000, 1000, 0}, {1000, 1001, 1}, {0, 86399, 86399}, {5000, 4000, 0} /* clock set back */};
    for (const Cas& c : cas)
        EXPECT_EQ(c.secondes, secondesEcoulees(c.begin, c.end)) << c.begin << " -> " << c.end;

    std::ostringstream sortie;
    // An end before the beginning gives 0 in the total and in each unit, not a negative or wrapped
    // duration.
    afficherPiedDePage(sortie, "Dec 22 2026", "10:00:00", 5000, 4000);
    EXPECT_NE(std::string::npos,
              sortie.str().find("exécuté en 0 secondes : 0 jours, 0 heures, 0 minutes et 0 secondes\n"));
}

TEST(Replications, TheConfiguredExperimentFromTheFixedKey)
{
    const SeuilsMarche seuils = seuilsMarchePour(EXPERIENCECONFIGUREE);
    seedLikeTheProgram();
    const result_t premier = simulerReplication(EXPERIENCECONFIGUREE, seuils);
    EXPECT_EQ(5539, premier.nbrLapinsVivants);
    EXPECT_EQ(7250, premier.nbrLapinsMorts);
    EXPECT_EQ(12789, premier.sommeNaissanceDeLapins);
    for (int exec = 1; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        simulerReplication(EXPERIENCECONFIGUREE, seuils);
    // The count covers the first replication and those of the loop, so one draw more or less in
    // any of them changes it.
    EXPECT_EQ(3902866u, genrand_count());
}
// Asked to stop during a month, a replication stops before the next one,
// having drawn what the months before it drew and no more.
TEST(Replications, StoppedBeforeTheMonthAfterTheRequest)
{
    const experience_t e = experienceDe("NBRMOISEXPERIENECE=60");
    const SeuilsMarche seuils = seuilsMarchePour(e);
    // One Population serves every run below, including those that follow a run left by an
    // exception: each has to start afresh from it.
    Population population(seuils);
    std::vector<unsigned long long> tiresApres; // outputs drawn when each month ends
    seedLikeTheProgram();
    simulerReplication(e, population, [&tiresApres](const bilanMois_t&) { tiresApres.push_back(genrand_count()); });
    // Months 0 to 60 are each reported once, so the index in tiresApres is the month.
    ASSERT_EQ(61u, tiresApres.size());
    // 0 stops right after the initial litter; 59 is the latest request that still has a month to
    // prevent.
    for (const int demande : {0, 1, 30, 59})
    {
        std::atomic<bool> arret{false};
        std::vector<int> mois;
        const auto suivi = [&](const bilanMois_t& b)
        {
            mois.push_back(b.mois);
            // The request comes from within the report of the month, when that month's draws are
            // already made.
            if (b.mois == demande)
                arret.store(true);
        };
        seedLikeTheProgram();
        EXPECT_THROW(simulerReplication(e, population, suivi, &arret), Arret);
        EXPECT_EQ(demande + 1, static_cast<int>(mois.size())) << demande;
        EXPECT_EQ(tiresApres[static_cast<std::size_t>(demande)], genrand_count()) << demande;
    }
    // Never set, it changes nothing.
    const std::atomic<bool> jamais{false};
    seedLikeTheProgram();
    const result_t r = simulerReplication(e, population, nullptr, &jamais);
    EXPECT_EQ(tiresApres.back(), genrand_count());
    // The 7 initial newborns count as births, so the sum cannot be lower even if the line dies
    // out.
    EXPECT_GE(r.sommeNaissanceDeLapins, 7);
}
} // namespace
