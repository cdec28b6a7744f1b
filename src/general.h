// Every constant of the model, and the record of one replication's outcome.
//
// The seven experiment constants can be changed at configure time (CMake cache
// variables of the same names, which define the LAPINS_* macros below); the
// defaults are the configured experiment.
#ifndef LAPINS_GENERAL_H
#define LAPINS_GENERAL_H

#include <climits>
#include <cstdint>

#ifndef LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE
#define LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE 30
#endif
#ifndef LAPINS_NBRBEBESLAPINSINITIAUX
#define LAPINS_NBRBEBESLAPINSINITIAUX 7
#endif
#ifndef LAPINS_NBRMOISEXPERIENECE
#define LAPINS_NBRMOISEXPERIENECE 100
#endif
#ifndef LAPINS_MINPETITS
#define LAPINS_MINPETITS 3
#endif
#ifndef LAPINS_MAXPETITS
#define LAPINS_MAXPETITS 6
#endif
#ifndef LAPINS_PROBAPROCREATION
#define LAPINS_PROBAPROCREATION 0.25f
#endif
#ifndef LAPINS_PROBASEXEFEMININ
#define LAPINS_PROBASEXEFEMININ 0.5f
#endif

// Experiment
constexpr int NBREXECUTIONSPOURSTATISTIQUEFIABLE = LAPINS_NBREXECUTIONSPOURSTATISTIQUEFIABLE;
constexpr int NBRBEBESLAPINSINITIAUX = LAPINS_NBRBEBESLAPINSINITIAUX;
constexpr int NBRMOISEXPERIENECE = LAPINS_NBRMOISEXPERIENECE;
constexpr int MINPETITS = LAPINS_MINPETITS;
constexpr int MAXPETITS = LAPINS_MAXPETITS;
constexpr float PROBAPROCREATION = LAPINS_PROBAPROCREATION;
constexpr float PROBASEXEFEMININ = LAPINS_PROBASEXEFEMININ;

// The configure step checks these too; the checks are repeated here so that a
// hand-edited header or a hand-written -D cannot slip through.
static_assert(NBREXECUTIONSPOURSTATISTIQUEFIABLE >= 1, "NBREXECUTIONSPOURSTATISTIQUEFIABLE must be at least 1");
static_assert(NBRBEBESLAPINSINITIAUX >= 0, "NBRBEBESLAPINSINITIAUX must not be negative");
static_assert(NBRMOISEXPERIENECE >= 0, "NBRMOISEXPERIENECE must not be negative");
static_assert(MINPETITS >= 0, "MINPETITS must not be negative");
static_assert(MINPETITS <= MAXPETITS, "MINPETITS must not exceed MAXPETITS");
// The walk holds the outputs of a whole litter in one window from the
// generator: litters of more than 100000 young would make it huge.
static_assert(MAXPETITS <= 100000, "MAXPETITS is too large (at most 100000)");
static_assert(PROBAPROCREATION >= 0.0f && PROBAPROCREATION <= 1.0f, "PROBAPROCREATION must lie in [0, 1]");
static_assert(PROBASEXEFEMININ >= 0.0f && PROBASEXEFEMININ <= 1.0f, "PROBASEXEFEMININ must lie in [0, 1]");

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
