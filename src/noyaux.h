// The kernels: the inner loops of the generator and of the population walk,
// over plain arrays, as a table of functions (Noyaux). Each kernel set lives
// in a unit of its own: noyaux_portable.cpp states them plainly, for any
// machine; noyaux_avx2.cpp is built with AVX2 and BMI2, noyaux_avx512.cpp
// with AVX-512 F, BW and VL and BMI2, and each runs only where the processor
// has them. noyauxChoisis() asks the processor once and
// chooses; every kernel set gives the same results.
//
// This header is shared by units built with different instruction sets: it
// declares, it defines no function (an inline function compiled twice with
// different flags would be one function to the linker, built either way).
#ifndef LAPINS_NOYAUX_H
#define LAPINS_NOYAUX_H

#include <cstddef>
#include <cstdint>
#include <vector>

// With this many litter sizes or fewer, a size is found by comparisons.
constexpr int NBRSEUILSLITIEREMAX = 16;

// The decisions of a birth and of a litter, on one raw generator output x, as
// comparisons with thresholds worked out from the rabbit's rules for an
// experiment (seuilsPour, in seuils.h).
struct Seuils
{
    std::uint32_t femelle;     // female when x <= femelle
    std::uint32_t maturite[3]; // ageMaturite is AGEMATURITEMIN plus the number of these below x
    std::uint32_t procreation; // a surviving mature female gives birth when x <= procreation
    int minPetits;
    int maxPetits;
    // The litter size is minPetits plus the number of litiere[0, nbSeuilsLitiere)
    // below x; with more sizes than NBRSEUILSLITIEREMAX, nbSeuilsLitiere is -1
    // and the size is uniform_int's.
    int nbSeuilsLitiere;
    std::uint32_t litiere[NBRSEUILSLITIEREMAX];
    // When those thresholds fall just below the multiples of 2^decalageLitiere,
    // as they do when the number of sizes is a power of two, the size is
    // also minPetits + (x >> decalageLitiere); else -1.
    int decalageLitiere;
    // Outputs a mature female takes beyond her survival draw, at most:
    // procreation, litter size, and each newborn's.
    std::size_t tiragesFemelleMax;
};

// What a mature female whose month starts at a given output takes beyond that
// output: 0 if she dies, 1 if she lives without a litter, 2 + 2 x litter. A
// byte where the largest litter allows it (Seuils::tiragesFemelleMax up to
// EXTRACOURTMAX), else a word.
typedef std::uint8_t ExtraCourt;
typedef std::uint32_t ExtraLong;
constexpr std::size_t EXTRACOURTMAX = 255;

// The newborns' outputs a short litter's chain copies whole: litters of up
// to six, in a copy of eight outputs and one of four. Sixteen, two copies of
// eight, cost the 180-month experiment 1 to 3 % more.
constexpr std::size_t TIRAGESPORTEECOURTE = 12;

// How far past their ends the kernels may reach, since they work whole
// vectors at a time: the walk sizes its buffers and its window with these.
constexpr std::size_t LECTUREAUDELA = 32;  // outputs suivreFemelles reads past the last one it takes
constexpr std::size_t ECRITUREAUDELA = 16; // words the chain and listerUns write past what they fill

// Where a run of survivors is being written, one plane of bits at a time:
// words [0, mot) are complete, the next one holds bits bits so far.
struct Ecriture
{
    std::size_t mot;
    unsigned int bits;
    std::uint64_t partiel;
};

struct Noyaux
{
    const char* nom;

    // One regeneration of the generator: twists the 624 words of mt and
    // tempers them, in order, into tirages.
    void (*regenerer)(std::uint32_t* mt, std::uint32_t* tirages);

    // extras[p] for the female whose month would start at tirages[p], for p
    // in [0, n); reads tirages up to n + 2. seuilSurvie: her survival threshold.
    void (*calculerExtras)(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                           ExtraCourt* extras);
    void (*calculerExtrasLongs)(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie,
                                const Seuils& seuils, ExtraLong* extras);

    // Follows the mature females at femelles[0, nbFemelles) (rabbit indices,
    // increasing, below nbLapins) along the outputs from tirages on: the
    // rabbit at index r starts at r plus the extras of the females before it.
    // Copies every rabbit's survival output to tiragesMort[0, nbLapins), and
    // the newborns' draws (sex then maturity of each, in birth order) to
    // tiragesNaissance from 0, their count to *nbTiragesNaissance. Returns the
    // outputs taken. May write up to ECRITUREAUDELA words past the end of
    // either copy, and read up to LECTUREAUDELA outputs past the last one
    // taken. The first, for
    // litters whose newborns take at most TIRAGESPORTEECOURTE outputs,
    // copies that many whatever the litter, rather than branch on its size.
    std::size_t (*suivreFemellesPorteesCourtes)(const std::uint32_t* femelles, std::size_t nbFemelles,
                                                std::size_t nbLapins, const std::uint32_t* tirages,
                                                const ExtraCourt* extras, std::uint32_t* tiragesMort,
                                                std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance);
    std::size_t (*suivreFemelles)(const std::uint32_t* femelles, std::size_t nbFemelles, std::size_t nbLapins,
                                  const std::uint32_t* tirages, const ExtraCourt* extras, std::uint32_t* tiragesMort,
                                  std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance);
    std::size_t (*suivreFemellesExtrasLongs)(const std::uint32_t* femelles, std::size_t nbFemelles,
                                             std::size_t nbLapins, const std::uint32_t* tirages,
                                             const ExtraLong* extras, std::uint32_t* tiragesMort,
                                             std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance);

    // Bit i of masque (64 a word) is 1 when tirages[i] <= seuil, for i in
    // [0, n); the bits after n in the last word are 0.
    void (*masquerSurvie)(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuil, std::uint64_t* masque);

    // The indices of the 1 bits of mots[0, nbMots), in order; returns how
    // many. May write up to ECRITUREAUDELA entries past them.
    std::size_t (*listerUns)(const std::uint64_t* mots, std::size_t nbMots, std::uint32_t* positions);

    // Appends to the plane, at ecriture, the bits of entree[0, nbMots) whose
    // bit of garder is 1, in order. The plane may be entree's own array, the
    // writing behind the reading.
    void (*compacter)(const std::uint64_t* entree, std::size_t nbMots, const std::uint64_t* garder, std::uint64_t* plan,
                      Ecriture* ecriture);

    // Appends nb newborns, from their pairs of draws, to three planes: sex
    // (1 female), and the two bits of ageMaturite - AGEMATURITEMIN.
    void (*naitre)(const std::uint32_t* tirages, std::size_t nb, const Seuils& seuils, std::uint64_t* const plans[3],
                   Ecriture ecritures[3]);
};

// The kernel set this machine runs best, chosen once; or the one a test imposed.
const Noyaux& noyauxChoisis();

// Every kernel set this machine can run, the portable one first.
std::vector<const Noyaux*> noyauxDisponibles();

// For tests: runs everything with this kernel set from now on; nullptr returns to
// the machine's choice.
void imposerNoyaux(const Noyaux* imposes);

// The kernel sets themselves, each in its own unit.
extern const Noyaux NOYAUXPORTABLES;
#ifdef LAPINS_AVX2
extern const Noyaux NOYAUXAVX2;
#endif
#ifdef LAPINS_AVX512
extern const Noyaux NOYAUXAVX512;
#endif

#endif
