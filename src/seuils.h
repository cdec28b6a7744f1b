// Every decision of the walk, on one raw generator output x, as a comparison
// with a limit worked out once from the rabbit's rules (Lapin) with
// uniform's arithmetic, for the constants of one experiment.
//
// Shared by units built with different instruction sets: declarations and
// constants only, no function defined here.
#ifndef LAPINS_SEUILS_H
#define LAPINS_SEUILS_H

#include "general.h"

#include <cstddef>
#include <cstdint>

// Survival of a mature rabbit changes by bands of LARGEURBANDE months from
// DEBUTBANDES on; from AGESANSSURVIVANT none survives.
constexpr unsigned int DEBUTBANDES = 120;
constexpr unsigned int LARGEURBANDE = 12;
constexpr unsigned int AGESANSSURVIVANT = 180;
constexpr int NBRBANDES = (AGESANSSURVIVANT - DEBUTBANDES) / LARGEURBANDE;

// With this many litter sizes or fewer, a size is found by comparisons.
constexpr int NBRSEUILSLITIEREMAX = 16;

struct Seuils
{
    std::uint32_t femelle;                 // female when x <= femelle
    std::uint32_t maturite[3];             // ageMaturite is 5 plus the number of these below x
    std::uint32_t survieImmature;          // an immature rabbit survives when x <= survieImmature
    std::uint32_t survieMature;            // a mature one, before DEBUTBANDES months
    std::uint32_t survieBandes[NBRBANDES]; // a mature one, in each band from DEBUTBANDES on
    std::uint32_t procreation;             // a surviving mature female gives birth when x <= procreation
    int minPetits;
    int maxPetits;
    // The litter size is minPetits plus the number of litiere[0, nbSeuilsLitiere)
    // below x; with more sizes than NBRSEUILSLITIEREMAX, nbSeuilsLitiere is -1
    // and the size is uniform_int's.
    int nbSeuilsLitiere;
    std::uint32_t litiere[NBRSEUILSLITIEREMAX];
    // When those limits fall just below the multiples of 2^decalageLitiere,
    // as they do when the number of sizes is a power of two, the size is
    // also minPetits + (x >> decalageLitiere); else -1.
    int decalageLitiere;
    // Outputs a mature female takes beyond her survival draw, at most:
    // procreation, litter size, two for each newborn.
    std::size_t tiragesFemelleMax;
};

// The limits of an experiment.
Seuils seuilsPour(const experience_t& experience);

// The survival limit of a mature rabbit of age a (before the month), a below
// AGESANSSURVIVANT.
std::uint32_t limiteSurvieMature(const Seuils& seuils, unsigned int a);

#endif
