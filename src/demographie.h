// What demographers read off a life table, exactly, from theorie's
// branching process: the stable structure the expected population tends to
// and the reproductive value of each type (the right and left eigenvectors
// of the monthly projection matrix), how fast the structure gets there (the
// damping ratio, the months to within 1 %), the chance that the living are
// at most a threshold after each month (quasi-extinction), and when the
// last rabbit dies (the extinction month's law, its mean and quantiles).
// Made of + - x / and square roots alone, as theorie's figures, so that
// every target writes the same digits.
#ifndef LAPINS_DEMOGRAPHIE_H
#define LAPINS_DEMOGRAPHIE_H

#include "general.h"
#include "theorie.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Quasi-extinction is worked out with power series truncated past the
// largest threshold, composed month after month: SEUILMAX and
// MOISQUASIEXTINCTIONMAX are the largest threshold and the last month it is
// held to (doc/modele.md says why); lireSeuils and verifierQuasiExtinction
// refuse beyond.
constexpr int SEUILMAX = 10000;
constexpr int MOISQUASIEXTINCTIONMAX = 20000;
// The structure's distance to the stable one is followed this many months
// at most.
constexpr int MOISCONVERGENCEMAX = 10000;

// 0, 1, 2, 5, 10, 20, 50.
const std::vector<int>& seuilsParDefaut();

// The thresholds of "k1,k2,...", whole numbers from 0 to SEUILMAX, each
// once, in increasing order; "" or why not.
std::string lireSeuils(const std::string& texte, std::vector<int>& seuils);
// "" when quasi-extinction can be worked out for the experiment and those
// thresholds; else why not.
std::string verifierQuasiExtinction(const experience_t& experience, const std::vector<int>& seuils);
// What quasi-extinction costs at thresholds up to seuil, in products of
// coefficients: each month makes the products of series of seuil + 1 terms
// that the females of every maturity share, one for each of 0 to LITIEREMAX
// litters, so that its time grows as the months times min(months,
// LITIEREMAX + 1) times (seuil + 1) squared.
constexpr unsigned int LITIEREMAX = AGESANSSURVIVANT - AGEMATURITEMIN; // the most litters a female can have
double travailQuasiExtinction(const experience_t& experience, int seuil);

// One type of rabbit after the experiment's last month: sex, months lived,
// age of maturity.
typedef struct typeStructure
{
    int sexe; // 0 male, 1 female
    int age;
    int maturite;
    double partStable;         // its share of the stable structure, over all types; NaN without one (lambda 0)
    double valeurReproductive; // left eigenvector, a newborn's mean 1 at the chances of birth; NaN likewise
    double effectifAttendu;    // expected after the last month, from the initial newborns
} structure_t;

// Every type: females then males, by age, then by maturity.
std::vector<structure_t> structureParType(const experience_t& experience);

// The figures of croissance beyond theorie's: how the structure converges,
// and when the species dies out, given that it does by the last month.
typedef struct typeDemographie
{
    double rapportAmortissement; // lambda / |lambda2|; NaN without growth (lambda 0), inf without lambda2
    int moisConvergence; // first month the structure is within 1 % of the stable one (total variation); -1 if none
    bool avecExtinction; // false when the species cannot die out by the last month
    double moisExtinctionMoyen;
    int moisExtinctionMedian; // first month by which half the extinctions by the last month happened
    int moisExtinction90;     // and 90 %
} demographie_t;

demographie_t demographie(const experience_t& experience);

// lambda's companions: the roots of sum phi[k] z^-k = 1 (phi[0] unused),
// the nonzero eigenvalues of the projection matrix, as (real, imaginary)
// pairs, by Aberth's method; and lambda / |lambda2| of them.
std::vector<std::pair<double, double>> racinesRenouvellement(const std::vector<double>& phi);
double rapportAmortissement(const std::vector<double>& phi);

// Tells mois, for months 0 to the last in turn, the probability that the
// last rabbit dies in that month (month 0: that there was none), until it
// answers false; or, without jusquAuDernier, until it is 0 for every month
// after too.
void parcourirExtinction(const experience_t& experience, const std::function<bool(int, double)>& mois,
                         bool jusquAuDernier = true);
std::vector<double> extinctionParMois(const experience_t& experience);

// Tells mois, for months 0 to the last in turn, the probability that at
// most seuils[i] rabbits are alive after it, for each i, until it answers
// false. The thresholds as lireSeuils gives them, checked by
// verifierQuasiExtinction.
void parcourirQuasiExtinction(const experience_t& experience, const std::vector<int>& seuils,
                              const std::function<bool(int, const std::vector<double>&)>& mois);

// The rows, a header first; they throw nothing, the caller checks the stream.
void ecrireCroissance(std::ostream& sortie, const experience_t& experience);
void ecrireStructure(std::ostream& sortie, const experience_t& experience);
void ecrireQuasiExtinction(std::ostream& sortie, const experience_t& experience, const std::vector<int>& seuils);
void ecrireExtinction(std::ostream& sortie, const experience_t& experience);

#endif
