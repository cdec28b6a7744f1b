/*
 * Turns an experiment's probabilities into inclusive thresholds on raw 32-bit outputs. Each of
 * Lapin's yes-or-no rules is replayed on the draw an output stands for, a search finds the first
 * output where the answer flips, and the output just before it is kept. This holds only because
 * each decision flips at most once as outputs grow. Litter sizes take their bounds from
 * uniform_int_bound instead, and seuilsMarchePour joins births and survival in one value.
 */
#include "seuils.h"

#include "conversions.h"

namespace
{
// The last output for which "output < bound" holds: the decisions are
// "output <= seuil", so that a bound of 2^32 (always) fits in 32 bits.
std::uint32_t derniereSous(std::uint64_t borne)
{
    // A bound of 2^32 becomes 4294967295. The bound must be at least 1, as 0 would wrap to that
    // same value.
    return static_cast<std::uint32_t>(borne - 1);
}

double tirageDe(std::uint32_t x)
{
    return uniform_from(0.0, 1.0, x);
}

std::uint32_t seuilSurvie(unsigned int a, unsigned int maturite, const experience_t& e)
{
    return derniereSous(first_output_where([a, maturite, &e](std::uint32_t x)
                                           { return !Lapin::survitSelon(tirageDe(x), a, maturite, e); }));
}
} // namespace

SeuilsSurvie seuilsSurviePour(const experience_t& experience)
{
    SeuilsSurvie s{};
    // Age 0 against the earliest maturity selects the immature rule; the searches below pass
    // maturity 0, so that every age counts as mature.
    s.immature = seuilSurvie(0, AGEMATURITEMIN, experience);
    // A band's ages share its threshold: one search a band, not one an age.
    for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
    {
        // The previous threshold passes at age a - 1 and the next output fails; if age a answers
        // alike on both, its own flip lies at the same place.
        const bool memeBande = a > 0 && [&]
        {
            for (std::uint32_t x : {s.mature[a - 1], s.mature[a - 1] + 1u})
                if (Lapin::survitSelon(tirageDe(x), a, 0, experience) !=
                    Lapin::survitSelon(tirageDe(x), a - 1, 0, experience))
                    return false;
            return true;
        }();
        s.mature[a] = memeBande ? s.mature[a - 1] : seuilSurvie(a, 0, experience);
    }
    return s;
}

Seuils seuilsPour(const experience_t& experience)
{
    const float probaSexeFeminin = experience.PROBASEXEFEMININ;
    const float probaProcreation = experience.PROBAPROCREATION;
    const int minPetits = experience.MINPETITS;
    const int maxPetits = experience.MAXPETITS;

    Seuils s{};
    s.femelle = derniereSous(first_output_where([probaSexeFeminin](std::uint32_t x)
                                                { return Lapin::genreSelon(tirageDe(x), probaSexeFeminin) == 0; }));
    // The count of these thresholds lying below an output, 0 to 3, is the delay of maturity past
    // AGEMATURITEMIN.
    for (unsigned int m = 0; m < 3; m++)
        s.maturite[m] = derniereSous(
            first_output_where([m, &experience](std::uint32_t x)
                               { return Lapin::ageMaturiteSelon(tirageDe(x), experience) > AGEMATURITEMIN + m; }));
    s.procreation = derniereSous(first_output_where([probaProcreation](std::uint32_t x)
                                                    { return !Lapin::procreeSelon(tirageDe(x), probaProcreation); }));
    s.minPetits = minPetits;
    s.maxPetits = maxPetits;
    s.nbSeuilsLitiere = maxPetits - minPetits <= NBRSEUILSLITIEREMAX ? maxPetits - minPetits : -1;
    for (int t = 0; t < s.nbSeuilsLitiere; t++)
        s.litiere[t] = derniereSous(uniform_int_bound(minPetits, maxPetits, minPetits + 1 + t));
    s.decalageLitiere = -1;
    for (int decalage = 1; decalage < 32; decalage++)
    {
        // Four sizes can only match a shift of 30, with thresholds 2^30 - 1, 2^31 - 1 and 3 x 2^30
        // - 1: the size is then minPetits + (x >> 30). Without a threshold table the count is -1,
        // and no shift matches.
        bool seuilsAuxMultiples = s.nbSeuilsLitiere + 1 == 1 << (32 - decalage);
        for (int t = 0; seuilsAuxMultiples && t < s.nbSeuilsLitiere; t++)
            seuilsAuxMultiples = s.litiere[t] == (static_cast<std::uint32_t>(t + 1) << decalage) - 1;
        if (seuilsAuxMultiples)
            s.decalageLitiere = decalage;
    }
    s.tiragesFemelleMax = 1 + TIRAGESPORTEE + TIRAGESNAISSANCE * static_cast<std::size_t>(maxPetits);
    return s;
}

SeuilsMarche seuilsMarchePour(const experience_t& experience)
{
    return {seuilsPour(experience), seuilsSurviePour(experience)};
}
