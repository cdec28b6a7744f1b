// One rabbit: sex and age of maturity drawn at birth, a survival test every
// month whose probability depends on its age band, and, for a mature female,
// a procreation test.
//
// Every decision is "uniform(0, 1) <= p" on one generator output. Since that
// draw grows with the output, each decision is taken as "output < bound", the
// bound being computed once from p with uniform's own arithmetic; the
// operations that take an output let the population walk feed outputs in bulk.
#ifndef LAPINS_LAPIN_H
#define LAPINS_LAPIN_H

#include "general.h"
#include "mersenneTwister.h"

#include <cstdint>

// Bounds on the raw output for each decision.
constexpr std::uint64_t BORNEFEMELLE = uniform01_bound(PROBASEXEFEMININ);
constexpr std::uint64_t BORNECINQMOIS = uniform01_bound(CINQMOIS);
constexpr std::uint64_t BORNESIXMOIS = uniform01_bound(SIXMOISOUMOINS);
constexpr std::uint64_t BORNESEPTMOIS = uniform01_bound(SEPTMOISOUMOINS);
constexpr std::uint64_t BORNEPROCREATION = uniform01_bound(PROBAPROCREATION);

// Survival of a rabbit not yet mature, whatever its age.
constexpr std::uint32_t BORNEIMMATURE = static_cast<std::uint32_t>(uniform01_bound(IMMATURE));
// Survival of a mature rabbit by the age band it is in before the month: from
// maturity to 119 months, then a band a year from 120; from 180 on no output
// lets it live.
constexpr int NBRBANDESAGE = 6;
constexpr unsigned int DEBUTBANDEAGE[NBRBANDESAGE] = {120, 132, 144, 156, 168, 180};
constexpr std::uint32_t BORNEMATURE = static_cast<std::uint32_t>(uniform01_bound(MATURE));
constexpr std::uint32_t BORNEBANDEAGE[NBRBANDESAGE] = {
    static_cast<std::uint32_t>(uniform01_bound(ONZIEMEANNEE)),
    static_cast<std::uint32_t>(uniform01_bound(DOUXIEMEANNEE)),
    static_cast<std::uint32_t>(uniform01_bound(TREIZIEMEANNEE)),
    static_cast<std::uint32_t>(uniform01_bound(QUATORZIEMEANNEE)),
    static_cast<std::uint32_t>(uniform01_bound(QUINZIEMEANNEE)),
    0, // SEIZIEMEANNEE: certain death, not a draw compared with 0
};

class Lapin
{
public:
    // A newborn: two draws, the sex then the age of maturity.
    Lapin();
    Lapin(std::uint32_t tirageGenre, std::uint32_t tirageMaturite)
        : etat(static_cast<std::uint16_t>(
              1u << BITVIVANT | (uniform01_at_most(tirageGenre, BORNEFEMELLE) ? 1u : 0u) << BITGENRE |
              // 5, 6, 7 or 8 months for draws up to CINQMOIS, SIXMOISOUMOINS, SEPTMOISOUMOINS, above
              (5u + (tirageMaturite >= BORNECINQMOIS) + (tirageMaturite >= BORNESIXMOIS) +
               (tirageMaturite >= BORNESEPTMOIS))
                  << BITSAGEMATURITE))
    {
    }

    // This month's survival test: one draw, whatever the age; the age
    // advances whether the rabbit lives or dies.
    bool survie();
    bool survie(std::uint32_t tirageMort)
    {
        const bool vit = uniform01_at_most(tirageMort, borneSurvie());
        vieillir();
        return vit;
    }

    // Whether the rabbit gives birth this month, asked after survie: one draw
    // for a mature female, none otherwise.
    bool fairePetits();
    // The procreation test itself, for a rabbit that peutProcreer.
    static bool procreation(std::uint32_t tirageProcreation)
    {
        return uniform01_at_most(tirageProcreation, BORNEPROCREATION);
    }
    bool peutProcreer() const
    {
        // age - 1 is the age at the start of the month, survie having advanced it.
        return genre() == 1 && age() - 1u >= ageMaturite();
    }

    // The walk decides on every rabbit of the population in straight loops,
    // so what follows has no branch (sex and maturity are random: a branch
    // on them would be mispredicted half the time) and no table look-up,
    // which lets the compiler vectorise those loops.

    // Before this month's survie: whether a survival would be followed by a
    // procreation draw. Only such rabbits take more than one draw a month.
    bool estFemelleMature() const { return femelleMature() == 1; }
    unsigned int femelleMature() const { return genre() & auMoins(age(), ageMaturite()); }

    std::uint32_t borneSurvie() const
    {
        const unsigned int a = age();
        // Each band passed adds the step from the previous band's bound.
        std::uint32_t borne = BORNEMATURE;
        std::uint32_t precedente = BORNEMATURE;
        for (int b = 0; b < NBRBANDESAGE; b++)
        {
            borne += (0u - auMoins(a, DEBUTBANDEAGE[b])) & (BORNEBANDEAGE[b] - precedente);
            precedente = BORNEBANDEAGE[b];
        }
        return selonMaturite(borne);
    }

    // Before the first band, the bound depends on maturity alone: the walk
    // takes this for everyone, then borneSurvie for the few estVieux.
    std::uint32_t borneSurvieAvantBandes() const { return selonMaturite(BORNEMATURE); }
    unsigned int estVieux() const { return auMoins(age(), DEBUTBANDEAGE[0]); }

    void vieillir()
    {
        // The driver removes every rabbit by 181 months; the cap only keeps a
        // rabbit kept alive by hand from wrapping round to a newborn's age.
        etat = static_cast<std::uint16_t>(etat + ((1u - auMoins(age(), AGEMAXIMAL)) << BITSAGE));
    }

    bool estVivant() const { return (etat >> BITVIVANT & 1u) == 1; }
    int getGenre() const { return static_cast<int>(genre()); }
    unsigned int getAge() const { return age(); }
    unsigned int getAgeMaturite() const { return ageMaturite(); }

    void afficherLapin() const;

private:
    // Two bytes a rabbit, since long experiments hold hundreds of millions of
    // them: vivant, genre, age and ageMaturite, in this order from the low bit.
    // One plain word rather than bit-fields, which compilers do not vectorise.
    std::uint16_t etat;

    static constexpr unsigned int BITVIVANT = 0;        // 1 bit, always 1
    static constexpr unsigned int BITGENRE = 1;         // 1 bit: 0 male, 1 female
    static constexpr unsigned int BITSAGE = 2;          // 10 bits: months lived
    static constexpr unsigned int BITSAGEMATURITE = 12; // 4 bits: 5 to 8 months
    static constexpr unsigned int AGEMAXIMAL = 1023;

    // 1 when a >= d, else 0, for d >= 1 and ages far below 2^31. Arithmetic
    // rather than a comparison: GCC turns a chain of comparisons with
    // constants into branches, which stops the vectoriser.
    static constexpr unsigned int auMoins(unsigned int a, unsigned int d) { return (d - 1u - a) >> 31; }

    std::uint32_t selonMaturite(std::uint32_t borneMature) const
    {
        const std::uint32_t immature = 0u - (1u - auMoins(age(), ageMaturite()));
        return (BORNEIMMATURE & immature) | (borneMature & ~immature);
    }

    unsigned int genre() const { return etat >> BITGENRE & 1u; }
    unsigned int age() const { return etat >> BITSAGE & AGEMAXIMAL; }
    unsigned int ageMaturite() const { return static_cast<unsigned int>(etat) >> BITSAGEMATURITE; }
};

static_assert(sizeof(Lapin) == 2, "a rabbit is meant to fit in two bytes");
static_assert(BORNECINQMOIS <= BORNESIXMOIS && BORNESIXMOIS <= BORNESEPTMOIS, "maturity bounds out of order");

#endif
