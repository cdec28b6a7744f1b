#include "seuils.h"

#include "conversions.h"

#include <mutex>

namespace
{
// The last output for which "output < bound" holds: the decisions are
// "output <= seuil", so that a bound of 2^32 (always) fits in 32 bits.
std::uint32_t derniereSous(std::uint64_t borne)
{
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

namespace
{
bool memesSurvies(const experience_t& a, const experience_t& b)
{
    return a.IMMATURE == b.IMMATURE && a.MATURE == b.MATURE && a.ONZIEMEANNEE == b.ONZIEMEANNEE &&
           a.DOUXIEMEANNEE == b.DOUXIEMEANNEE && a.TREIZIEMEANNEE == b.TREIZIEMEANNEE &&
           a.QUATORZIEMEANNEE == b.QUATORZIEMEANNEE && a.QUINZIEMEANNEE == b.QUINZIEMEANNEE;
}
} // namespace

SeuilsSurvie seuilsSurviePour(const experience_t& experience)
{
    // Every replication of an experiment asks again: the last answer is
    // kept, so that many small replications do not spend their time here.
    // (A lock, not thread-local storage, which the loader would have to find
    // room for before the program can even report that memory ran out.)
    static std::mutex verrou;
    static bool connus = false;
    static experience_t derniere{};
    static SeuilsSurvie derniers{};
    const std::lock_guard<std::mutex> garde(verrou);
    if (connus && memesSurvies(derniere, experience))
        return derniers;
    SeuilsSurvie s{};
    s.immature = seuilSurvie(0, AGEMATURITEMIN, experience);
    // A band's ages share its threshold: one search a band, not one an age.
    for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
    {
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
    connus = true;
    derniere = experience;
    derniers = s;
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
        bool seuilsAuxMultiples = s.nbSeuilsLitiere + 1 == 1 << (32 - decalage);
        for (int t = 0; seuilsAuxMultiples && t < s.nbSeuilsLitiere; t++)
            seuilsAuxMultiples = s.litiere[t] == (static_cast<std::uint32_t>(t + 1) << decalage) - 1;
        if (seuilsAuxMultiples)
            s.decalageLitiere = decalage;
    }
    s.tiragesFemelleMax = 1 + TIRAGESPORTEE + TIRAGESNAISSANCE * static_cast<std::size_t>(maxPetits);
    return s;
}
