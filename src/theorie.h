// What the model implies exactly, without drawing: every rabbit lives,
// breeds and dies independently of the others, so the population is a
// multi-type branching process whose types are (sex, age of maturity, age).
// From the probabilities the program's decisions really have (outputs taking
// each branch, over 2^32), month by month: the expected living, births and
// deaths, the standard deviation of the living, the probability that the
// species is extinct; and the growth of the life cycle: its monthly rate, its
// net reproductive rate, its generation time, its ultimate extinction.
#ifndef LAPINS_THEORIE_H
#define LAPINS_THEORIE_H

#include "general.h"
#include "noyaux.h"
#include "seuils.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

constexpr unsigned int NBRMATURITES = AGEMATURITEMAX - AGEMATURITEMIN + 1;
constexpr unsigned int NBRAGES = AGESANSSURVIVANT + 1; // ages 0 to AGESANSSURVIVANT, which no rabbit survives
// A rabbit's type: its sex g (0 male, 1 female), its maturity m, its age a,
// numbered (g x NBRMATURITES + m) x NBRAGES + a.
constexpr std::size_t NBRTYPES = 2 * NBRMATURITES * NBRAGES;

// The chance of every branch of every decision, each the count of outputs
// taking it over 2^32, and its complement counted likewise, so that both are
// exact, however close to 0 or 1.
struct ProbabilitesDecisions
{
    double femelle;
    double male;
    double maturite[NBRMATURITES]; // ageMaturite = AGEMATURITEMIN + m
    double procreation;
    double sansProcreation;
    double survie[NBRMATURITES][NBRAGES]; // by age of maturity and age before the month
    double mort[NBRMATURITES][NBRAGES];
    int minPetits;
    std::vector<double> portee; // litter of minPetits + j young
};

// Those chances, from the walk's own thresholds.
ProbabilitesDecisions probabilitesDecisions(const SeuilsSurvie& survie, const Seuils& seuils);
ProbabilitesDecisions probabilitesDecisions(const experience_t& experience);

// The expected figures of one replication after a month, as its rows of
// months give them (month 0: the initial newborns, as births).
typedef struct typeMoisTheorique
{
    int mois;
    double vivants;
    double ecartTypeVivants;
    double naissances;
    double morts;
    double probabiliteExtinction; // no rabbit alive after the month
} moisTheorique_t;

// Months 0 to experience.NBRMOISEXPERIENECE.
std::vector<moisTheorique_t> theorieMois(const experience_t& experience);

typedef struct typeCroissance
{
    double lambda;                      // monthly growth rate; 0 when no young can ever be born
    double R0;                          // young of both sexes born to a newborn over its life
    double tempsGeneration;             // ln R0 / ln lambda
    bool avecTempsGeneration;           // false when lambda is 1 or R0 is 0
    double probabiliteExtinctionUltime; // that the initial newborns' line ends some day
} croissance_t;

croissance_t croissance(const experience_t& experience);

// z^n for a probability z whose complement u = 1 - z is known on its own,
// as precise, with IEEE operations alone.
double probabiliteALaPuissance(double z, double u, long n);

// The rows, a header first. They throw nothing: the caller checks the
// stream, which stops the months once it has failed. The growth row
// (ecrireCroissance) is demographie's.
void ecrireTheorie(std::ostream& sortie, const experience_t& experience);

#endif
