// Every threshold of the walk against the rabbit's own decision on both of
// its sides, for experiments that size litters each way; the ages at which
// the walk's rules change against Lapin's.
#include "seuils.h"

#include "Lapin.h"
#include "experiences.h"
#include "mersenneTwister.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
double tirage(std::uint32_t x)
{
    return uniform_from(0.0, 1.0, x);
}

// A decision that holds up to the threshold and no further: true for the
// output seuil itself, false for the next one.
struct Decision
{
    std::string nom;
    std::uint32_t seuil;
    std::function<bool(double)> tientPour;
};

void verifier(const Decision& d, const std::string& contexte)
{
    EXPECT_TRUE(d.tientPour(tirage(d.seuil))) << contexte << ", " << d.nom << " at its threshold " << d.seuil;
    if (d.seuil < 0xffffffffu)
    {
        EXPECT_FALSE(d.tientPour(tirage(d.seuil + 1)))
            << contexte << ", " << d.nom << " past its threshold " << d.seuil;
    }
}

TEST(Seuils, EachDecisionOfBirthAndLitterAsLapinTakesIt)
{
    const char* const experiences[] = {"",
                                       "MINPETITS=2 MAXPETITS=6 PROBAPROCREATION=0.07 PROBASEXEFEMININ=0.3",
                                       "CINQMOIS=0.3 SIXMOISOUMOINS=0.3 SEPTMOISOUMOINS=1",
                                       "CINQMOIS=0 SIXMOISOUMOINS=1e-300 SEPTMOISOUMOINS=0.9999999999999999",
                                       "MINPETITS=4 MAXPETITS=4 PROBAPROCREATION=1 PROBASEXEFEMININ=1",
                                       "MINPETITS=0 MAXPETITS=60 PROBAPROCREATION=0.04 PROBASEXEFEMININ=0",
                                       "MINPETITS=0 MAXPETITS=200 PROBAPROCREATION=0 PROBASEXEFEMININ=0.1"};
    for (const char* constantes : experiences)
    {
        const experience_t e = experienceDe(constantes);
        const Seuils s = seuilsPour(e);
        std::vector<Decision> decisions = {
            {"female", s.femelle, [&](double t) { return Lapin::genreSelon(t, e.PROBASEXEFEMININ) == 1; }},
            {"procreation", s.procreation, [&](double t) { return Lapin::procreeSelon(t, e.PROBAPROCREATION); }},
        };
        for (unsigned int m = 0; m < 3; m++)
            decisions.push_back({"maturity at most " + std::to_string(AGEMATURITEMIN + m), s.maturite[m],
                                 [m, &e](double t) { return Lapin::ageMaturiteSelon(t, e) <= AGEMATURITEMIN + m; }});
        for (const Decision& d : decisions)
            verifier(d, constantes);

        // The litter's size: its thresholds, and the shift where there is one,
        // against uniform_int's own arithmetic.
        EXPECT_EQ(e.MAXPETITS - e.MINPETITS <= NBRSEUILSLITIEREMAX ? e.MAXPETITS - e.MINPETITS : -1, s.nbSeuilsLitiere);
        for (int t = 0; t < s.nbSeuilsLitiere; t++)
        {
            EXPECT_EQ(e.MINPETITS + t, uniform_int_from(e.MINPETITS, e.MAXPETITS, s.litiere[t])) << constantes << t;
            EXPECT_EQ(e.MINPETITS + t + 1, uniform_int_from(e.MINPETITS, e.MAXPETITS, s.litiere[t] + 1))
                << constantes << t;
        }
        if (s.decalageLitiere > 0)
        {
            for (std::uint32_t x : {0u, 1u, 0x3fffffffu, 0x40000000u, 0x7fffffffu, 0x80000000u, 0xbfffffffu,
                                    0xc0000000u, 0xfffffffeu, 0xffffffffu})
                EXPECT_EQ(uniform_int_from(e.MINPETITS, e.MAXPETITS, x),
                          e.MINPETITS + static_cast<int>(x >> s.decalageLitiere))
                    << constantes << ", " << x;
        }
        EXPECT_EQ(static_cast<std::size_t>(Lapin::TIRAGESPROCREATION + 1 + Lapin::TIRAGESNAISSANCE * e.MAXPETITS),
                  s.tiragesFemelleMax)
            << constantes;
    }
    // The configured litters, 3 to 6, four sizes: the size by a shift.
    EXPECT_EQ(30, seuilsPour(EXPERIENCECONFIGUREE).decalageLitiere);
}

TEST(Seuils, SurvivalAtEveryAgeAsLapinDecidesIt)
{
    // The configured rates; bands equal to their neighbours, or rising with
    // age; certain death and certain survival.
    const char* const experiences[] = {
        "",
        "IMMATURE=0.5 MATURE=0.9 ONZIEMEANNEE=0.9 DOUXIEMEANNEE=0.95 TREIZIEMEANNEE=0.95 QUATORZIEMEANNEE=0.1 "
        "QUINZIEMEANNEE=0.99",
        "IMMATURE=0 MATURE=1 ONZIEMEANNEE=0 DOUXIEMEANNEE=1 TREIZIEMEANNEE=1e-45 QUATORZIEMEANNEE=0.99999997 "
        "QUINZIEMEANNEE=0",
    };
    for (const char* constantes : experiences)
    {
        const experience_t e = experienceDe(constantes);
        const SeuilsSurvie s = seuilsSurviePour(e);
        verifier(
            {"immature survival", s.immature, [&e](double t) { return Lapin::survitSelon(t, 0, AGEMATURITEMIN, e); }},
            std::string(constantes) + ", age 0");
        for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
            verifier({"mature survival", s.mature[a], [a, &e](double t) { return Lapin::survitSelon(t, a, 0, e); }},
                     std::string(constantes) + ", age " + std::to_string(a));
        // Those thresholds are the widened floats of the experiment, band by band.
        const std::pair<unsigned int, float> bandes[] = {{119, e.MATURE},           {120, e.ONZIEMEANNEE},
                                                         {143, e.DOUXIEMEANNEE},    {144, e.TREIZIEMEANNEE},
                                                         {167, e.QUATORZIEMEANNEE}, {179, e.QUINZIEMEANNEE}};
        for (const auto& b : bandes)
            EXPECT_EQ(s.mature[b.first], static_cast<std::uint32_t>(uniform01_bound(b.second) - 1))
                << constantes << ", age " << b.first;
        EXPECT_EQ(s.immature, static_cast<std::uint32_t>(uniform01_bound(e.IMMATURE) - 1)) << constantes;
    }
}

TEST(Seuils, TheAgesAtWhichTheRulesChangeAreLapins)
{
    EXPECT_EQ(5u, AGEMATURITEMIN);
    EXPECT_EQ(8u, AGEMATURITEMAX);
    EXPECT_EQ(180u, AGESANSSURVIVANT);
    // Before AGESANSSURVIVANT some draw saves a rabbit; from it on none does.
    EXPECT_TRUE(Lapin::survitSelon(0.0, AGESANSSURVIVANT - 1, 0));
    EXPECT_FALSE(Lapin::survitSelon(0.0, AGESANSSURVIVANT, 0));
    EXPECT_FALSE(Lapin::survitSelon(0.0, AGESANSSURVIVANT + 500, 0));
    for (unsigned int m = AGEMATURITEMIN; m <= AGEMATURITEMAX; m++)
        EXPECT_NE(-1.0,
                  [m]
                  {
                      for (double t = 0.0; t <= 1.0; t += 1.0 / 1024)
                          if (Lapin::ageMaturiteSelon(t) == m)
                              return t;
                      return -1.0;
                  }())
            << "no draw gives a maturity of " << m;
}
} // namespace
