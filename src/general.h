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
#define LAPINS_ENTIER(nom, defaut, minimum, maximum) constexpr int DEFAUT_##nom = defaut;
#define LAPINS_PROBABILITE(nom, defaut) constexpr float DEFAUT_##nom = defaut##f;
#define LAPINS_CUMULEE(nom, defaut) constexpr double DEFAUT_##nom = defaut;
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
#define LAPINS_ENTIER(nom, defaut, minimum, maximum) valide = valide && e.nom >= minimum && e.nom <= maximum;
#define LAPINS_PROBABILITE(nom, defaut) valide = valide && e.nom >= 0.0f && e.nom <= 1.0f;
#define LAPINS_CUMULEE(nom, defaut)                                                                                    \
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
