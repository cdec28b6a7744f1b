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

#include <array>
#include <cstdint>

// A rabbit whose age before the month reaches this dies whatever the draw.
constexpr unsigned int AGEMORTCERTAINE = 180;

// Bounds on the raw output for each decision.
constexpr std::uint64_t BORNEFEMELLE = uniform01_bound(PROBASEXEFEMININ);
constexpr std::uint64_t BORNECINQMOIS = uniform01_bound(CINQMOIS);
constexpr std::uint64_t BORNESIXMOIS = uniform01_bound(SIXMOISOUMOINS);
constexpr std::uint64_t BORNESEPTMOIS = uniform01_bound(SEPTMOISOUMOINS);
constexpr std::uint64_t BORNEPROCREATION = uniform01_bound(PROBAPROCREATION);

// Survival bound of a mature rabbit by its age before the month; the last
// entry, for AGEMORTCERTAINE and over, lets no output through. An immature
// rabbit uses BORNEIMMATURE whatever its age.
constexpr std::array<std::uint32_t, AGEMORTCERTAINE + 1> bornesSurvieMature()
{
    std::array<std::uint32_t, AGEMORTCERTAINE + 1> bornes{};
    for (unsigned int a = 0; a < AGEMORTCERTAINE; a++)
    {
        float p = QUINZIEMEANNEE;
        if (a <= 119)
            p = MATURE;
        else if (a <= 131)
            p = ONZIEMEANNEE;
        else if (a <= 143)
            p = DOUXIEMEANNEE;
        else if (a <= 155)
            p = TREIZIEMEANNEE;
        else if (a <= 167)
            p = QUATORZIEMEANNEE;
        bornes[a] = static_cast<std::uint32_t>(uniform01_bound(p));
    }
    bornes[AGEMORTCERTAINE] = 0;
    return bornes;
}
constexpr std::array<std::uint32_t, AGEMORTCERTAINE + 1> BORNESSURVIEMATURE = bornesSurvieMature();
constexpr std::uint32_t BORNEIMMATURE = static_cast<std::uint32_t>(uniform01_bound(IMMATURE));

class Lapin
{
public:
    // A newborn: two draws, the sex then the age of maturity.
    Lapin();
    Lapin(std::uint32_t tirageGenre, std::uint32_t tirageMaturite)
        : vivant(1), genre(uniform01_at_most(tirageGenre, BORNEFEMELLE) ? 1 : 0), age(0),
          // 5, 6, 7 or 8 months for draws up to CINQMOIS, SIXMOISOUMOINS, SEPTMOISOUMOINS, above
          ageMaturite(5 + (tirageMaturite >= BORNECINQMOIS) + (tirageMaturite >= BORNESIXMOIS) +
                      (tirageMaturite >= BORNESEPTMOIS))
    {
    }

    // This month's survival test: one draw, whatever the age; the age
    // advances whether the rabbit lives or dies.
    bool survie();
    bool survie(std::uint32_t tirageMort)
    {
        const bool vit = tirageMort < borneSurvie();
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
        return genre == 1 && static_cast<unsigned int>(age) - 1u >= ageMaturite;
    }

    // Before this month's survie: whether a survival would be followed by a
    // procreation draw. Only such rabbits take more than one draw a month.
    bool estFemelleMature() const
    {
        return genre == 1 && age >= ageMaturite;
    }

    std::uint32_t borneSurvie() const
    {
        if (age < ageMaturite)
            return BORNEIMMATURE;
        return BORNESSURVIEMATURE[age < AGEMORTCERTAINE ? age : AGEMORTCERTAINE];
    }

    void vieillir()
    {
        // The driver removes every rabbit by 181 months; the cap only keeps a
        // rabbit kept alive by hand from wrapping round to a newborn's age.
        age = age + (age < AGEMAXIMAL ? 1 : 0);
    }

    bool estVivant() const { return vivant == 1; }
    int getGenre() const { return genre; }
    unsigned int getAge() const { return age; }
    unsigned int getAgeMaturite() const { return ageMaturite; }

    void afficherLapin() const;

private:
    static constexpr unsigned int AGEMAXIMAL = 1023;

    // Two bytes a rabbit: long experiments hold hundreds of millions of them.
    std::uint16_t vivant : 1;
    std::uint16_t genre : 1; // 0 male, 1 female
    std::uint16_t age : 10;  // months lived
    std::uint16_t ageMaturite : 4;
};

static_assert(sizeof(Lapin) == 2, "a rabbit is meant to fit in two bytes");
static_assert(BORNECINQMOIS <= BORNESIXMOIS && BORNESIXMOIS <= BORNESEPTMOIS, "maturity bounds out of order");

#endif
