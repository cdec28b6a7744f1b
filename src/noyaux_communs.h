// What both kernel sets share: the generator's word operations and the
// appending of bits to a plane. Included by units built with different
// instruction sets, so everything here is in an anonymous namespace: each
// unit has its own copy, built with its own flags, and the linker never
// merges them.
#ifndef LAPINS_NOYAUX_COMMUNS_H
#define LAPINS_NOYAUX_COMMUNS_H

#include "general.h"
#include "noyaux.h"

#include <cstdint>

namespace
{
constexpr std::uint32_t HAUT = static_cast<std::uint32_t>(UPPER_MASK);
constexpr std::uint32_t BAS = static_cast<std::uint32_t>(LOWER_MASK);
constexpr std::uint32_t MATRICE = static_cast<std::uint32_t>(MATRIX_A);

inline std::uint32_t tordre(std::uint32_t mot, std::uint32_t suivant, std::uint32_t lointain)
{
    const std::uint32_t y = (mot & HAUT) | (suivant & BAS);
    // -(y & 1) & MATRICE is mag01[y & 1] without a load, so the loops vectorise.
    return lointain ^ (y >> 1) ^ (-(y & 1u) & MATRICE);
}

inline std::uint32_t temperer(std::uint32_t y)
{
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
}

// Appends the low nombre bits of bits (the others 0) to a plane. Without a
// branch: whether the word fills depends on counts that are random. The
// word being filled is written each time, complete or not, so the plane
// needs room for it; when the plane is also the array being read, that word
// is never ahead of the reading.
inline void ajouter(std::uint64_t bits, unsigned int nombre, std::uint64_t* plan, Ecriture& ecriture)
{
    const std::uint64_t partiel = ecriture.partiel | bits << ecriture.bits;
    const unsigned int total = ecriture.bits + nombre;
    plan[ecriture.mot] = partiel;
    // The bits past the full word: bits >> (64 - ecriture.bits), in two
    // shifts that stay defined when ecriture.bits is 0.
    const std::uint64_t reste = (bits >> 1) >> (63 - ecriture.bits);
    // 1 when the word is full (total is below 128). The next partial word
    // is reste if so, else partiel, and reste is 0 when the word is not full:
    // an and and an or, where a choice would be a branch as g++ builds it,
    // mispredicted whenever a word of survivors fills where the last one
    // did not.
    const std::uint64_t plein = total >> 6;
    ecriture.mot += static_cast<std::size_t>(plein);
    ecriture.partiel = reste | (partiel & (plein - 1));
    ecriture.bits = total & 63u;
}
} // namespace

// The table of a kernel set, from the functions its unit defines under the
// same names as every other's, in the order of Noyaux.
#define LAPINS_TABLE_NOYAUX(nom)                                                                                       \
    {                                                                                                                  \
        nom, regenerer, calculerExtras, calculerExtrasLongs, suivreFemellesDe<ExtraCourt, true>,                       \
            suivreFemellesDe<ExtraCourt, false>, suivreFemellesDe<ExtraLong, false>, masquerSurvie, listerUns,         \
            compacter, naitre                                                                                          \
    }

#endif
