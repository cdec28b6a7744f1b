// The rabbit's rules as the walk applies them: every number the walk uses,
// derived from Lapin's rules and an experiment's constants, here and nowhere
// else. Ages at which the rules change come out of Lapin's own functions at
// compile time, whatever the probabilities; every decision becomes a
// threshold on raw generator outputs, found with uniform's arithmetic, so
// that "output <= seuil" is exactly "uniform(0, 1) <= p" as Lapin decides it.
#ifndef LAPINS_SEUILS_H
#define LAPINS_SEUILS_H

#include "Lapin.h"
#include "general.h"
#include "noyaux.h"

#include <cstddef>
#include <cstdint>

namespace detail
{
// Probabilities as low as they can be: the draw 0 still passes every
// comparison, the draw 1 none but those with a probability of 1, so that
// what Lapin decides on them depends on the ages alone.
constexpr experience_t experienceNulle()
{
    experience_t e = EXPERIENCECONFIGUREE;
    e.IMMATURE = e.MATURE = e.ONZIEMEANNEE = e.DOUXIEMEANNEE = e.TREIZIEMEANNEE = e.QUATORZIEMEANNEE =
        e.QUINZIEMEANNEE = 0.0f;
    e.CINQMOIS = e.SIXMOISOUMOINS = e.SEPTMOISOUMOINS = 0.0;
    return e;
}

constexpr unsigned int premierAgeSansSurvivant()
{
    unsigned int a = 0;
    while (Lapin::survitSelon(0.0, a, 0, experienceNulle()))
        a++;
    return a;
}
} // namespace detail

// Ages of maturity: the earliest and the latest Lapin can give.
constexpr unsigned int AGEMATURITEMIN = Lapin::ageMaturiteSelon(0.0, detail::experienceNulle());
constexpr unsigned int AGEMATURITEMAX = Lapin::ageMaturiteSelon(1.0, detail::experienceNulle());
static_assert(AGEMATURITEMAX - AGEMATURITEMIN <= 3,
              "the walk keeps ageMaturite - AGEMATURITEMIN in two bits, and its newborns' kernels three thresholds");
// From this age on, no rabbit survives its month, whatever its draw.
constexpr unsigned int AGESANSSURVIVANT = detail::premierAgeSansSurvivant();
static_assert(AGESANSSURVIVANT > AGEMATURITEMAX, "the walk expects every rabbit mature before none survives");
// The outputs each decision takes. The extras and the chain of females read
// a female's survival, procreation and litter size at p, p + 1 and p + 2, and
// her newborns' pairs from p + 3.
constexpr std::size_t TIRAGESSURVIE = Lapin::TIRAGESSURVIE;
constexpr std::size_t TIRAGESPROCREATION = Lapin::TIRAGESPROCREATION;
constexpr std::size_t TIRAGESPORTEE = 1; // the litter's size, uniform_int(MINPETITS, MAXPETITS)
constexpr std::size_t TIRAGESNAISSANCE = Lapin::TIRAGESNAISSANCE;
static_assert(TIRAGESSURVIE == 1 && TIRAGESPROCREATION == 1 && TIRAGESNAISSANCE == 2,
              "the kernels read one output for survival, one for procreation and a pair for each newborn");

// The survival thresholds of the walk for an experiment.
struct SeuilsSurvie
{
    std::uint32_t immature;                 // a rabbit not yet mature survives when x <= immature
    std::uint32_t mature[AGESANSSURVIVANT]; // a mature rabbit of that age (before the month), likewise
};
SeuilsSurvie seuilsSurviePour(const experience_t& experience);

// The decisions of births and litters for an experiment.
Seuils seuilsPour(const experience_t& experience);

// Every threshold the walk needs for an experiment. Finding them takes a few
// searches over the outputs: an execution works them out once and hands them
// to each of its replications' populations, which would otherwise spend
// their time here when they are many and small.
struct SeuilsMarche
{
    Seuils decisions;
    SeuilsSurvie survie;
};
SeuilsMarche seuilsMarchePour(const experience_t& experience);

#endif
