// Every constant of the model, and the record of one replication's outcome.
//
// The seven experiment constants can be changed at configure time (CMake cache
// variables of the same names, which define the LAPINS_* macros below); the
// defaults are the configured experiment.
#ifndef LAPINS_GENERAL_H
#define LAPINS_GENERAL_H

#include <climits>
#include <cstdint>

// Without a -D, each constant is the default of the table of constants.
#define LAPINS_ENTIER(nom, defaut, minimum, maximum) constexpr int DEFAUT_##nom = defaut;
#define LAPINS_PROBABILITE(nom, defaut) constexpr float DEFAUT_##nom = defaut##f;
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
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

// Experiment
constexpr int NBREXECUTIONSPOURSTATISTIQUEFIABLE = LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE;
constexpr int NBRBEBESLAPINSINITIAUX = LAPINS_NBRBEBESLAPINSINITIAUX;
constexpr int NBRMOISEXPERIENECE = LAPINS_NBRMOISEXPERIENECE;
constexpr int MINPETITS = LAPINS_MINPETITS;
constexpr int MAXPETITS = LAPINS_MAXPETITS;
constexpr float PROBAPROCREATION = LAPINS_PROBAPROCREATION;
constexpr float PROBASEXEFEMININ = LAPINS_PROBASEXEFEMININ;

// The seven constants of one experiment: this build's, or those a run of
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
} experience_t;

constexpr experience_t EXPERIENCECONFIGUREE = {
    NBREXECUTIONSPOURSTATISTIQUEFIABLE,
    NBRBEBESLAPINSINITIAUX,
    NBRMOISEXPERIENECE,
    MINPETITS,
    MAXPETITS,
    PROBAPROCREATION,
    PROBASEXEFEMININ,
};

// Whether an experiment keeps to the bounds of the table of constants and
// MINPETITS <= MAXPETITS. The configure step checks the build's too; the
// check is repeated here so that a hand-edited header or a hand-written -D
// cannot slip through.
constexpr bool experienceValide(const experience_t& e)
{
    bool valide = e.MINPETITS <= e.MAXPETITS;
#define LAPINS_ENTIER(nom, defaut, minimum, maximum) valide = valide && e.nom >= minimum && e.nom <= maximum;
#define LAPINS_PROBABILITE(nom, defaut) valide = valide && e.nom >= 0.0f && e.nom <= 1.0f;
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
    return valide;
}
static_assert(experienceValide(EXPERIENCECONFIGUREE), "an experiment constant is out of its bounds (parametres.def)");

// The generator's key when none is given.
constexpr unsigned long CLEPARDEFAUT[] = {0x123, 0x234, 0x345, 0x456};
constexpr int LONGUEURCLEPARDEFAUT = 4;

// Age of maturity: cumulative probabilities of 5, 6, 7 and 8 months.
constexpr double CINQMOIS = 0.15;
constexpr double SIXMOISOUMOINS = 0.5;
constexpr double SEPTMOISOUMOINS = 0.85;
constexpr double HUITMOISOUMOINS = 1.0;

// Monthly survival probabilities by age band. Single precision on purpose:
// each comparison widens the float to double, so these bit patterns are what
// the results depend on.
constexpr float IMMATURE = 0.8607298f;          // 0x3F5C58CA
constexpr float MATURE = 0.95832455f;           // 0x3F7554C2, up to 119 months
constexpr float ONZIEMEANNEE = 0.9438743f;      // 0x3F71A1BF, 120 to 131
constexpr float DOUXIEMEANNEE = 0.9264849f;     // 0x3F6D2E1D, 132 to 143
constexpr float TREIZIEMEANNEE = 0.9045379f;    // 0x3F678FCC, 144 to 155
constexpr float QUATORZIEMEANNEE = 0.87448525f; // 0x3F5FDE44, 156 to 167
constexpr float QUINZIEMEANNEE = 0.82540417f;   // 0x3F534DB0, 168 to 179
constexpr float SEIZIEMEANNEE = 0.0f;           // 180 and over: certain death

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
