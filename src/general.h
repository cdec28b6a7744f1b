// Every constant of the model, and the record of one replication's outcome.
//
// The constants of the table (parametres.def) can be changed at configure
// time (CMake cache variables of the same names, which define the LAPINS_*
// macros below); the defaults are the configured experiment.
#ifndef LAPINS_GENERAL_H
#define LAPINS_GENERAL_H

#include <climits>
#include <cstdint>

// Without a -D, each constant is the default of the table of constants.
#define LAPINS_ENTIER(nom, defaut, minimum, maximum, libelle, unite, sens) constexpr int DEFAUT_##nom = defaut;
#define LAPINS_PROBABILITE(nom, defaut, libelle, unite, sens) constexpr float DEFAUT_##nom = defaut##f;
#define LAPINS_CUMULEE(nom, defaut, libelle, unite, sens) constexpr double DEFAUT_##nom = defaut;
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
#undef LAPINS_CUMULEE
#ifndef LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE
#define LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE DEFAUT_NBREXECUTIONSPOURSTATISTIQUEFIABLE
#endif
#ifndef LAPINS_NBRBEBESLAPINSINITIAUX
#define LAPINS_NBRBEBESLAPINSINITIAUX DEFAUT_NBRBEBESLAPINSINITIAUX
#endif
#ifndef LAPINS_NBRMOISEXPERIENECE
#define LAPINS_NBRMOISEXPERIENECE DEFAUT_NBRMOISEXPERIENECE
#endif
#ifndef LAPINS_MINPETITS
#define LAPINS_MINPETITS DEFAUT_MINPETITS
#endif
#ifndef LAPINS_MAXPETITS
#define LAPINS_MAXPETITS DEFAUT_MAXPETITS
#endif
#ifndef LAPINS_PROBAPROCREATION
#define LAPINS_PROBAPROCREATION DEFAUT_PROBAPROCREATION
#endif
#ifndef LAPINS_PROBASEXEFEMININ
#define LAPINS_PROBASEXEFEMININ DEFAUT_PROBASEXEFEMININ
#endif
#ifndef LAPINS_IMMATURE
#define LAPINS_IMMATURE DEFAUT_IMMATURE
#endif
#ifndef LAPINS_MATURE
#define LAPINS_MATURE DEFAUT_MATURE
#endif
#ifndef LAPINS_ONZIEMEANNEE
#define LAPINS_ONZIEMEANNEE DEFAUT_ONZIEMEANNEE
#endif
#ifndef LAPINS_DOUXIEMEANNEE
#define LAPINS_DOUXIEMEANNEE DEFAUT_DOUXIEMEANNEE
#endif
#ifndef LAPINS_TREIZIEMEANNEE
#define LAPINS_TREIZIEMEANNEE DEFAUT_TREIZIEMEANNEE
#endif
#ifndef LAPINS_QUATORZIEMEANNEE
#define LAPINS_QUATORZIEMEANNEE DEFAUT_QUATORZIEMEANNEE
#endif
#ifndef LAPINS_QUINZIEMEANNEE
#define LAPINS_QUINZIEMEANNEE DEFAUT_QUINZIEMEANNEE
#endif
#ifndef LAPINS_CINQMOIS
#define LAPINS_CINQMOIS DEFAUT_CINQMOIS
#endif
#ifndef LAPINS_SIXMOISOUMOINS
#define LAPINS_SIXMOISOUMOINS DEFAUT_SIXMOISOUMOINS
#endif
#ifndef LAPINS_SEPTMOISOUMOINS
#define LAPINS_SEPTMOISOUMOINS DEFAUT_SEPTMOISOUMOINS
#endif

// Experiment
constexpr int NBREXECUTIONSPOURSTATISTIQUEFIABLE = LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE;
constexpr int NBRBEBESLAPINSINITIAUX = LAPINS_NBRBEBESLAPINSINITIAUX;
constexpr int NBRMOISEXPERIENECE = LAPINS_NBRMOISEXPERIENECE;
constexpr int MINPETITS = LAPINS_MINPETITS;
constexpr int MAXPETITS = LAPINS_MAXPETITS;
constexpr float PROBAPROCREATION = LAPINS_PROBAPROCREATION;
constexpr float PROBASEXEFEMININ = LAPINS_PROBASEXEFEMININ;

// Age of maturity: cumulative probabilities of 5, 6, 7 and 8 months.
constexpr double CINQMOIS = LAPINS_CINQMOIS;
constexpr double SIXMOISOUMOINS = LAPINS_SIXMOISOUMOINS;
constexpr double SEPTMOISOUMOINS = LAPINS_SEPTMOISOUMOINS;
constexpr double HUITMOISOUMOINS = 1.0; // never compared: every draw above SEPTMOISOUMOINS gives 8

// Monthly survival probabilities by age band. Single precision on purpose:
// each comparison widens the float to double, so these bit patterns are what
// the results depend on (the defaults' are in parametres.def).
constexpr float IMMATURE = LAPINS_IMMATURE;                 // 0x3F5C58CA
constexpr float MATURE = LAPINS_MATURE;                     // 0x3F7554C2, up to 119 months
constexpr float ONZIEMEANNEE = LAPINS_ONZIEMEANNEE;         // 0x3F71A1BF, 120 to 131
constexpr float DOUXIEMEANNEE = LAPINS_DOUXIEMEANNEE;       // 0x3F6D2E1D, 132 to 143
constexpr float TREIZIEMEANNEE = LAPINS_TREIZIEMEANNEE;     // 0x3F678FCC, 144 to 155
constexpr float QUATORZIEMEANNEE = LAPINS_QUATORZIEMEANNEE; // 0x3F5FDE44, 156 to 167
constexpr float QUINZIEMEANNEE = LAPINS_QUINZIEMEANNEE;     // 0x3F534DB0, 168 to 179
constexpr float SEIZIEMEANNEE = 0.0f;                       // 180 and over: certain death, never compared

// The constants of one experiment: this build's, or those a run of
// lapins-experience was given.
typedef struct typeExperience
{
    int NBREXECUTIONSPOURSTATISTIQUEFIABLE;
    int NBRBEBESLAPINSINITIAUX;
    int NBRMOISEXPERIENECE;
    int MINPETITS;
    int MAXPETITS;
    float PROBAPROCREATION;
    float PROBASEXEFEMININ;
    float IMMATURE;
    float MATURE;
    float ONZIEMEANNEE;
    float DOUXIEMEANNEE;
    float TREIZIEMEANNEE;
    float QUATORZIEMEANNEE;
    float QUINZIEMEANNEE;
    double CINQMOIS;
    double SIXMOISOUMOINS;
    double SEPTMOISOUMOINS;
} experience_t;

constexpr experience_t EXPERIENCECONFIGUREE = {
    NBREXECUTIONSPOURSTATISTIQUEFIABLE,
    NBRBEBESLAPINSINITIAUX,
    NBRMOISEXPERIENECE,
    MINPETITS,
    MAXPETITS,
    PROBAPROCREATION,
    PROBASEXEFEMININ,
    IMMATURE,
    MATURE,
    ONZIEMEANNEE,
    DOUXIEMEANNEE,
    TREIZIEMEANNEE,
    QUATORZIEMEANNEE,
    QUINZIEMEANNEE,
    CINQMOIS,
    SIXMOISOUMOINS,
    SEPTMOISOUMOINS,
};

// Whether an experiment keeps to the bounds of the table of constants,
// MINPETITS <= MAXPETITS and cumulative probabilities that do not decrease. The configure step checks the build's too;
// the check is repeated here so that a hand-edited header or a hand-written -D cannot slip through.
constexpr bool experienceValide(const experience_t& e)
{
    bool valide = e.MINPETITS <= e.MAXPETITS;
    double cumulee = 0.0;
#define LAPINS_ENTIER(nom, defaut, minimum, maximum, libelle, unite, sens)                                             \
    valide = valide && e.nom >= minimum && e.nom <= maximum;
#define LAPINS_PROBABILITE(nom, defaut, libelle, unite, sens) valide = valide && e.nom >= 0.0f && e.nom <= 1.0f;
#define LAPINS_CUMULEE(nom, defaut, libelle, unite, sens)                                                              \
    valide = valide && e.nom >= cumulee && e.nom <= 1.0;                                                               \
    cumulee = e.nom;
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
#undef LAPINS_CUMULEE
    return valide;
}
static_assert(experienceValide(EXPERIENCECONFIGUREE), "an experiment constant is out of its bounds (parametres.def)");

// The generator's key when none is given.
constexpr unsigned long CLEPARDEFAUT[] = {0x123, 0x234, 0x345, 0x456};
constexpr int LONGUEURCLEPARDEFAUT = 4;

// The report's two-sided 95 % Student quantiles: entry i for i + 1 degrees
// of freedom, the last one the limit for infinitely many.
constexpr double tableOfT[121] = {
    12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, //   1 ..  10
    2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, //  11 ..  20
    2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042, //  21 ..  30
    2.040,  2.038, 2.036, 2.034, 2.032, 2.030, 2.028, 2.026, 2.024, 2.021, //  31 ..  40
    2.020,  2.018, 2.016, 2.014, 2.012, 2.010, 2.008, 2.006, 2.004, 2.002, //  41 ..  50
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  51 ..  60
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  61 ..  70
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  71 ..  80
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  81 ..  90
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  91 .. 100
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, // 101 .. 110
    1.998,  1.996, 1.994, 1.992, 1.990, 1.988, 1.986, 1.984, 1.982, 1.980, // 111 .. 120
    1.960,                                                                 // infinity
};
constexpr int TAILLETABLEOFT = sizeof tableOfT / sizeof tableOfT[0];

// MT19937
constexpr int N = 624;
constexpr int M = 397;
constexpr unsigned long MATRIX_A = 0x9908b0dfUL;
constexpr int UPPER_MASK = INT_MIN; // 0x80000000 as a 32-bit mask
constexpr int LOWER_MASK = 0x7fffffff;

typedef struct typeResultat
{
    std::int64_t nbrLapinsVivants;
    std::int64_t nbrLapinsMorts;
    std::int64_t sommeNaissanceDeLapins;
} result_t;

#endif
