// The exact figures of the branching process against answers found another
// way: the chances of the decisions counted from the rabbit's rules and
// uniform's arithmetic alone; closed forms where the population only ages;
// the expectations by the renewal equation, the second moments and the
// extinction by a plain recursion in long double; the growth rate against
// the expectations' long-run ratio; and the program's own replications.
#include "theorie.h"

#include "Lapin.h"
#include "conversions.h"
#include "decimal.h"
#include "demographie.h"
#include "experiences.h"
#include "mersenneTwister.h"
#include "simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The number of outputs of the generator. Counts up to 2^32 divided by it are exact in a double as
// well, which lets the tests below compare with EXPECT_EQ.
constexpr long double DEUX32 = 4294967296.0L;

// The chances of every decision, each the count of outputs that take the
// branch, found from the rules themselves.
struct Chances
{
    // The chances of one decision each: femelle that a newborn is female, maturite[m] that it
    // matures at AGEMATURITEMIN + m months, survie[m][a] that a rabbit of that maturity and of age
    // a lives through the month.
    long double femelle;
    long double maturite[NBRMATURITES];
    long double procreation;
    long double survie[NBRMATURITES][NBRAGES];
    int minPetits;
    // portee[j] is the chance of a litter of minPetits + j.
    std::vector<long double> portee;
};

// Each rule holds for the low outputs and fails from some output on, so the first output where it
// fails is also the number of outputs that satisfy it. A rule that never fails counts 2^32, a
// chance of 1.
Chances chancesDe(const experience_t& e)
{
    Chances c{};
    const float femelle = e.PROBASEXEFEMININ, procreation = e.PROBAPROCREATION;
    c.femelle = first_output_where([femelle](std::uint32_t x)
                                   { return Lapin::genreSelon(uniform_from(0.0, 1.0, x), femelle) == 0; }) /
                DEUX32;
    // The rule answers "mature by this age at the latest", a cumulative count, so each maturity
    // gets the difference from the previous one: 2147483648 - 644245095 = 1503238553 outputs for 6
    // months in the configured experiment.
    std::uint64_t avant = 0;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        const std::uint64_t jusqua =
            first_output_where([m, &e](std::uint32_t x)
                               { return Lapin::ageMaturiteSelon(uniform_from(0.0, 1.0, x), e) > AGEMATURITEMIN + m; });
        c.maturite[m] = (jusqua - avant) / DEUX32;
        avant = jusqua;
    }
    c.procreation = first_output_where([procreation](std::uint32_t x)
                                       { return !Lapin::procreeSelon(uniform_from(0.0, 1.0, x), procreation); }) /
                    DEUX32;
    // The maturity matters because it decides at which age a rabbit leaves the immature rate for
    // the mature one.
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        for (unsigned int a = 0; a < NBRAGES; a++)
            c.survie[m][a] = first_output_where(
                                 [a, m, &e](std::uint32_t x)
                                 { return !Lapin::survitSelon(uniform_from(0.0, 1.0, x), a, AGEMATURITEMIN + m, e); }) /
                             DEUX32;
    c.minPetits = e.MINPETITS;
    avant = 0;
    for (int v = e.MINPETITS; v <= e.MAXPETITS; v++)
    {
        // The outputs of size v end where those of v + 1 begin. The largest size has no successor
        // and ends at 2^32.
        const std::uint64_t jusqua =
            v == e.MAXPETITS ? 0x100000000ULL : uniform_int_bound(e.MINPETITS, e.MAXPETITS, v + 1);
        c.portee.push_back((jusqua - avant) / DEUX32);
        avant = jusqua;
    }
    return c;
}

// Here a is the age at the start of the month and m the index of the maturity, so m = 0 is fertile
// from 5 to 179 months. At 180 no draw saves the rabbit, hence no litter either.
bool feconde(unsigned int m, unsigned int a)
{
    return a >= AGEMATURITEMIN + m && a < AGESANSSURVIVANT;
}

// The figures of one replication, month by month, in long double: the
// expectations by the renewal equation over the births; the second moment
// and the chance of extinction of one newborn's line by the plain
// recursion on its offspring (E[X^2] summed litter size by litter size).
struct Reference
{
    // Indexed by month from 0, the month of the initial newborns. R0 is the expected number of
    // young over the life of a newborn whose sex is not yet drawn.
    std::vector<long double> vivants, naissances, morts, ecartType, extinction;
    long double R0;
};

// Uses the chances of chancesDe and none of the figures under test. Expectations come from adding
// up cohorts by month of birth; the spread and the extinction need whole family lines, so they
// come from a second recursion over the types of rabbit.
Reference reference(const experience_t& e)
{
    const Chances c = chancesDe(e);
    const int N = e.NBRMOISEXPERIENECE;
    const long double N0 = e.NBRBEBESLAPINSINITIAUX;
    // The first two moments of the litter size. Four sizes from 3 to 6 at 1/4 each give EL = 4.5
    // and EL2 = (9 + 16 + 25 + 36) / 4 = 21.5.
    long double EL = 0, EL2 = 0;
    for (std::size_t j = 0; j < c.portee.size(); j++)
    {
        const long double l = c.minPetits + static_cast<long double>(j);
        EL += c.portee[j] * l;
        EL2 += c.portee[j] * l * l;
    }
    // l[m][k]: alive after k months, for a newborn of maturity m.
    std::vector<std::vector<long double>> survivants(NBRMATURITES, std::vector<long double>(NBRAGES + 1, 0));
    // Surviving month a + 1 of life is decided at age a, so the chance of being alive after k
    // months multiplies the rates of ages 0 to k - 1.
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        survivants[m][0] = 1;
        for (unsigned int a = 0; a < NBRAGES; a++)
            survivants[m][a + 1] = survivants[m][a] * c.survie[m][a];
    }
    // The share of a cohort still alive k months after birth, its maturities mixed. Past NBRAGES
    // it is 0, and the test on k also keeps the index within the table.
    const auto vivantsApres = [&](long k)
    {
        long double v = 0;
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            v += c.maturite[m] * (k <= static_cast<long>(NBRAGES) ? survivants[m][k] : 0);
        return v;
    };
    // phi[k] is the expected young a newborn has k months after its birth. The mother is fertile
    // at age k - 1 and must first survive the month, hence survivants[m][k] and not k - 1. The
    // earliest births fall at k = 6, for a maturity of 5.
    std::vector<long double> phi(NBRAGES + 1, 0);
    for (unsigned int k = 1; k <= NBRAGES; k++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            if (feconde(m, k - 1))
                phi[k] += c.femelle * c.maturite[m] * survivants[m][k] * c.procreation * EL;
    Reference r{};
    for (long double x : phi)
        r.R0 += x;
    // Renewal equation: the births of month t are those of each earlier month t - k times what
    // each newborn yields at k months. B[0] is set to the initial newborns and receives nothing
    // from the sum.
    std::vector<long double> B(N + 1, 0);
    B[0] = N0;
    for (int t = 0; t <= N; t++)
    {
        if (t > 0)
            for (int k = 1; k <= t && k <= static_cast<int>(NBRAGES); k++)
                B[t] += phi[k] * B[t - k];
        // The living of month t are what remains of every cohort, the one just born included. The
        // dead are what each cohort lost since the month before, so the newborns of month t are
        // left out: they face their first survival draw the month after.
        long double v = 0, d = 0;
        for (int tau = 0; tau <= t; tau++)
        {
            v += B[tau] * vivantsApres(t - tau);
            if (tau < t)
                d += B[tau] * (vivantsApres(t - 1 - tau) - vivantsApres(t - tau));
        }
        r.naissances.push_back(B[t]);
        r.vivants.push_back(v);
        r.morts.push_back(d);
    }

    // One rabbit of each type alive now: its line's living k months on.
    const std::size_t types = 2 * NBRMATURITES * NBRAGES;
    // The age varies fastest, so the entry at i + 1 is the same sex and maturity one month older.
    // The recursion below relies on it.
    const auto indice = [](unsigned int g, unsigned int m, unsigned int a)
    { return (g * NBRMATURITES + m) * NBRAGES + a; };
    // After 0 months a line is the one rabbit itself: mean 1, second moment 1, no chance of being
    // extinct.
    std::vector<long double> M(types, 1), S(types, 1), Q(types, 0);
    // The chance that a newborn is of sex g, 1 being female, and of maturity index m. The two are
    // drawn independently, so they multiply.
    const auto chanceType = [&c](unsigned int g, unsigned int m)
    { return (g == 1 ? c.femelle : 1 - c.femelle) * c.maturite[m]; };
    for (int k = 0; k <= N; k++)
    {
        // Mean, second moment and chance of extinction of a newborn's line after k months,
        // averaged over the sex and maturity it may draw.
        long double mN = 0, sN = 0, qN = 0;
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
            {
                mN += chanceType(g, m) * M[indice(g, m, 0)];
                sN += chanceType(g, m) * S[indice(g, m, 0)];
                qN += chanceType(g, m) * Q[indice(g, m, 0)];
            }
        // The N0 initial lines are independent and alike, so their variances add up. Where the
        // line's size is certain, rounding can leave the difference slightly below 0, and fmax
        // keeps the root defined.
        r.ecartType.push_back(std::sqrt(std::fmax(0.0L, N0 * (sN - mN * mN))));
        // All N0 lines have to be extinct. With N0 = 0 the power is 1, even for qN = 0, as it
        // should be for a population that is empty from the start.
        r.extinction.push_back(std::pow(qN, N0));
        // The chance that every young of a litter has an extinct line, summed over the sizes. A
        // litter of 0 contributes its full chance, since a power of 0 is 1.
        long double Gq = 0;
        for (std::size_t j = 0; j < c.portee.size(); j++)
            Gq += c.portee[j] * std::pow(qN, static_cast<long double>(c.minPetits + static_cast<long double>(j)));
        // The step from k to k + 1 looks at the first month from now: the rabbit survives or not,
        // may have a litter, and each rabbit present then has k months left, whose figures are in
        // M, S and Q.
        std::vector<long double> M2(types), S2(types), Q2(types);
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                for (unsigned int a = 0; a < NBRAGES; a++)
                {
                    const std::size_t i = indice(g, m, a);
                    const long double s = c.survie[m][a];
                    // Past the last age there is no rabbit: no living, a line that is extinct for
                    // certain. The neutral values also avoid reading the entry of the next type,
                    // which is a newborn's.
                    const long double mp = a + 1 < NBRAGES ? M[i + 1] : 0;
                    const long double sp = a + 1 < NBRAGES ? S[i + 1] : 0;
                    const long double qp = a + 1 < NBRAGES ? Q[i + 1] : 1;
                    // Males and rabbits outside the fertile ages have no litter, so their line
                    // reduces to themselves.
                    const long double pi = g == 1 && feconde(m, a) ? c.procreation : 0;
                    // A rabbit that dies leaves nothing, so everything is multiplied by s. A
                    // survivor's line is itself one month older plus, with chance pi, EL newborn
                    // lines on average.
                    M2[i] = s * (mp + pi * EL * mN);
                    // The square of a sum: the mother's own term, twice the product of mother and
                    // litter, and the litter's square. The last splits into each young with
                    // itself, EL * sN, and ordered pairs of different young, (EL2 - EL) * mN * mN;
                    // for litters of 3 to 6 that is 21.5 - 4.5 = 17 pairs.
                    S2[i] = s * (sp + pi * (2 * mp * EL * mN + EL * sN + (EL2 - EL) * mN * mN));
                    // The line ends if the rabbit dies at once, or if it survives and both its own
                    // later line and its litter, when there is one, die out. The three are
                    // independent once it has survived.
                    Q2[i] = 1 - s + s * qp * (1 - pi + pi * Gq);
                }
        M.swap(M2);
        S.swap(S2);
        Q.swap(Q2);
    }
    return r;
}

// Relative error; beside a value past the doubles' normal range, which a
// double can only approach, the absolute error.
double relative(double calcule, long double attendu)
{
    // An expected 0 comes this way too, which avoids dividing by it. The caller's bound then
    // applies to the difference itself.
    if (std::fabs(attendu) < 1e-290L)
        return static_cast<double>(std::fabs(calcule - attendu));
    return static_cast<double>(std::fabs((calcule - attendu) / attendu));
}

// The experiments held to the references: the configured one to 240
// months, certain procreation, litters of 0 to 130, a probability written
// 0, few births over 200 months, every rabbit female, no litter at all.
const char* const EXPERIENCES[] = {
    "NBRMOISEXPERIENECE=240",
    "NBRMOISEXPERIENECE=120 PROBAPROCREATION=1",
    "NBRMOISEXPERIENECE=60 MINPETITS=0 MAXPETITS=130 PROBAPROCREATION=0.02",
    "NBRMOISEXPERIENECE=100 PROBASEXEFEMININ=0 NBRBEBESLAPINSINITIAUX=40",
    "NBRMOISEXPERIENECE=100 PROBAPROCREATION=0",
    "NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.05 NBRBEBESLAPINSINITIAUX=3",
    "NBRMOISEXPERIENECE=200 PROBASEXEFEMININ=1 MINPETITS=1 MAXPETITS=2 PROBAPROCREATION=0.1",
    "NBRMOISEXPERIENECE=30 MINPETITS=0 MAXPETITS=0 NBRBEBESLAPINSINITIAUX=1000",
    "NBRMOISEXPERIENECE=12 NBRBEBESLAPINSINITIAUX=0",
    // Other rates of the life cycle, in every band.
    ("NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.03 IMMATURE=0.9 MATURE=0.97 ONZIEMEANNEE=0.99 DOUXIEMEANNEE=0.8 "
     "TREIZIEMEANNEE=1 QUATORZIEMEANNEE=0.5 QUINZIEMEANNEE=0.95 CINQMOIS=0.3 SIXMOISOUMOINS=0.3 SEPTMOISOUMOINS=0.99"),
};

// Equality and no tolerance: both sides are whole counts over 2^32, so a single output assigned to
// the wrong branch fails the test.
TEST(Theorie, ChancesDesDecisionsCommeLesComptentLesRegles)
{
    for (const char* constantes : EXPERIENCES)
    {
        const experience_t e = experienceDe(constantes);
        const Chances c = chancesDe(e);
        const ProbabilitesDecisions p = probabilitesDecisions(e);
        EXPECT_EQ(p.femelle, static_cast<double>(c.femelle)) << constantes;
        // The complement is exact as well, being the count of the remaining outputs over the same
        // 2^32.
        EXPECT_EQ(p.male, static_cast<double>(1 - c.femelle)) << constantes;
        EXPECT_EQ(p.procreation, static_cast<double>(c.procreation)) << constantes;
        EXPECT_EQ(p.sansProcreation, static_cast<double>(1 - c.procreation)) << constantes;
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            EXPECT_EQ(p.maturite[m], static_cast<double>(c.maturite[m])) << constantes;
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                EXPECT_EQ(p.survie[m][a], static_cast<double>(c.survie[m][a]))
                    << constantes << " m " << m << " a " << a;
                EXPECT_EQ(p.mort[m][a], static_cast<double>(1 - c.survie[m][a])) << constantes;
            }
        }
        ASSERT_EQ(p.portee.size(), c.portee.size()) << constantes;
        EXPECT_EQ(p.minPetits, c.minPetits);
        for (std::size_t j = 0; j < c.portee.size(); j++)
            EXPECT_EQ(p.portee[j], static_cast<double>(c.portee[j])) << constantes << " size " << c.minPetits + j;
    }
}

TEST(Theorie, ChancesConnues)
{
    // The configured experiment: 1/2, 1/4, the maturity's counts of outputs,
    // the widened single-precision survival, 4 sizes of 2^30 outputs each.
    const ProbabilitesDecisions p = probabilitesDecisions(EXPERIENCECONFIGUREE);
    EXPECT_EQ(p.femelle, 0.5);
    EXPECT_EQ(p.procreation, 0.25);
    // The four counts are 644245095, 1503238553, 1503238553 and 644245095, that is shares of about
    // 0.15, 0.35, 0.35 and 0.15 which add up to exactly 2^32.
    EXPECT_EQ(p.maturite[0], 644245095 / 4294967296.0);
    EXPECT_EQ(p.maturite[1], (2147483648.0 - 644245095) / 4294967296.0);
    EXPECT_EQ(p.maturite[2], (3650722201.0 - 2147483648.0) / 4294967296.0);
    EXPECT_EQ(p.maturite[3], (4294967296.0 - 3650722201.0) / 4294967296.0);
    // Both sides of each change of rate: maturity index 0 is 5 months, so age 5 already has the
    // mature rate, while index 3, 8 months, is still immature at 7. Then come the first age of the
    // band at 120, the last age with a survivor, 179, and the first without, 180.
    EXPECT_EQ(p.survie[0][0], static_cast<double>(IMMATURE));
    EXPECT_EQ(p.survie[0][5], static_cast<double>(MATURE));
    EXPECT_EQ(p.survie[3][7], static_cast<double>(IMMATURE));
    EXPECT_EQ(p.survie[3][8], static_cast<double>(MATURE));
    EXPECT_EQ(p.survie[0][120], static_cast<double>(ONZIEMEANNEE));
    EXPECT_EQ(p.survie[0][179], static_cast<double>(QUINZIEMEANNEE));
    EXPECT_EQ(p.survie[0][180], 0.0);
    EXPECT_EQ(p.mort[0][180], 1.0);
    ASSERT_EQ(p.portee.size(), 4u);
    for (double x : p.portee)
        EXPECT_EQ(x, 0.25);
    // A chance written 0 is the one output 0 of 2^32.
    const ProbabilitesDecisions zero = probabilitesDecisions(experienceDe("PROBAPROCREATION=0 PROBASEXEFEMININ=0"));
    EXPECT_EQ(zero.procreation, 1 / 4294967296.0);
    EXPECT_EQ(zero.femelle, 1 / 4294967296.0);
    // The other 4294967295 outputs refuse, so the two chances still add up to 1 exactly.
    EXPECT_EQ(zero.sansProcreation, 4294967295 / 4294967296.0);
}

TEST(Theorie, ChancesDesSeuilsQuOnLuiDonne)
{
    // Whatever thresholds the walk is given, the chances are theirs: the
    // outputs up to each one, over 2^32, both ends included.
    SeuilsSurvie survie{};
    survie.immature = 0; // one output in 2^32
    // A threshold t accepts the outputs 0 to t, which makes t + 1 of them: 0xffffffff gives 2^32 /
    // 2^32 = 1 and 0x7fffffff gives 2^31 / 2^32 = 0.5. The parity of the age tells apart
    // neighbours read one place off.
    for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
        survie.mature[a] = a % 2 == 0 ? 0xffffffffu : 0x7fffffffu; // every output, then half of them
    Seuils seuils = seuilsPour(EXPERIENCECONFIGUREE);
    seuils.femelle = 0xffffffffu;
    // Maturity thresholds are cumulative. The first takes output 0 alone, the second, equal to it,
    // takes none, the third reaches 0.75 of the outputs less that one, and the last maturity gets
    // the remaining 0.25.
    seuils.maturite[0] = 0;
    seuils.maturite[1] = 0;
    seuils.maturite[2] = 0xbfffffffu;
    seuils.procreation = 0x3fffffffu;
    seuils.minPetits = 2;
    seuils.maxPetits = 4;
    // Two thresholds separate three sizes. Size 2 gets 2^28 outputs, 1/16 = 0.0625; size 3 goes up
    // to the last output but one; size 4 keeps the single output 0xffffffff.
    seuils.nbSeuilsLitiere = 2;
    seuils.litiere[0] = 0x0fffffffu;
    seuils.litiere[1] = 0xfffffffeu;
    const ProbabilitesDecisions p = probabilitesDecisions(survie, seuils);
    EXPECT_EQ(p.femelle, 1.0);
    EXPECT_EQ(p.male, 0.0);
    const double maturites[4] = {1 / 4294967296.0, 0.0, 0.75 - 1 / 4294967296.0, 0.25};
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        EXPECT_EQ(p.maturite[m], maturites[m]) << m;
        for (unsigned int a = 0; a < NBRAGES; a++)
        {
            // The order of the conditions matters: age 180 has no threshold and gives 0 whatever
            // its parity, then the immature ages take the one-output rate, and parity decides for
            // the rest.
            const double s = a == AGESANSSURVIVANT    ? 0.0
                             : a < AGEMATURITEMIN + m ? 1 / 4294967296.0
                             : a % 2 == 0             ? 1.0
                                                      : 0.5;
            EXPECT_EQ(p.survie[m][a], s) << m << ", " << a;
            EXPECT_EQ(p.mort[m][a], 1 - s) << m << ", " << a;
        }
    }
    EXPECT_EQ(p.procreation, 0.25);
    EXPECT_EQ(p.minPetits, 2);
    ASSERT_EQ(p.portee.size(), 3u);
    EXPECT_EQ(p.portee[0], 0.0625);
    EXPECT_EQ(p.portee[1], 0.9375 - 1 / 4294967296.0);
    EXPECT_EQ(p.portee[2], 1 / 4294967296.0);
}

TEST(Theorie, LitieresNombreusesCommeUniformInt)
{
    // Past the walk's thresholds, the sizes of uniform_int's arithmetic.
    const experience_t e = experienceDe("MINPETITS=7 MAXPETITS=100000");
    const ProbabilitesDecisions p = probabilitesDecisions(e);
    // 100000 - 7 + 1 sizes, both ends included.
    ASSERT_EQ(p.portee.size(), 99994u);
    double total = 0;
    // A step of 997 checks 101 sizes spread over the range one by one. The sum further down takes
    // in all of them, so a gap or an overlap elsewhere would move the total away from 1.
    for (std::size_t j = 0; j < p.portee.size(); j += 997)
    {
        const int v = 7 + static_cast<int>(j);
        const std::uint64_t debut = v == 7 ? 0 : uniform_int_bound(7, 100000, v);
        const std::uint64_t fin = v == 100000 ? 0x100000000ULL : uniform_int_bound(7, 100000, v + 1);
        EXPECT_EQ(p.portee[j], (fin - debut) / 4294967296.0) << "size " << v;
    }
    for (double x : p.portee)
        total += x;
    EXPECT_NEAR(total, 1.0, 1e-12);
}

TEST(Theorie, SansPetitsLesFormesFermees)
{
    // Litters of 0: each rabbit only ages, alive after k months with the
    // product of its band's chances; the living are binomial.
    for (int N0 : {1, 7, 1000})
    {
        // Procreation is certain but the litters are empty, so females do go through the litter
        // decision without adding anyone.
        const experience_t e =
            experienceDe("NBRMOISEXPERIENECE=200 MINPETITS=0 MAXPETITS=0 PROBAPROCREATION=1 NBRBEBESLAPINSINITIAUX=" +
                         std::to_string(N0));
        const double maturite[4] = {644245095 / 4294967296.0, (2147483648.0 - 644245095) / 4294967296.0,
                                    (3650722201.0 - 2147483648.0) / 4294967296.0,
                                    (4294967296.0 - 3650722201.0) / 4294967296.0};
        // Ages below 120 share the first rate, then each band lasts 12 months: (120 - 108) / 12 =
        // 1 and (179 - 108) / 12 = 5, the last entry. From 180 on the rate is 0.
        const auto bande = [](unsigned int a) -> long double
        {
            const float bandes[] = {MATURE,         ONZIEMEANNEE,     DOUXIEMEANNEE,
                                    TREIZIEMEANNEE, QUATORZIEMEANNEE, QUINZIEMEANNEE};
            return a < 120 ? bandes[0] : a < 180 ? bandes[(a - 108) / 12] : 0;
        };
        const std::vector<moisTheorique_t> mois = theorieMois(e);
        ASSERT_EQ(mois.size(), 201u);
        long double avant = 1;
        for (int k = 0; k <= 200; k++)
        {
            // The chance that one newborn is alive after k months: for each maturity, the immature
            // rate up to age 4 + m and the band's rate from 5 + m on, weighted by the chance of
            // that maturity.
            long double l = 0;
            for (unsigned int m = 0; m < 4; m++)
            {
                long double produit = 1;
                for (int a = 0; a < k; a++)
                    produit *= a < static_cast<int>(5 + m) ? static_cast<long double>(IMMATURE) : bande(a);
                l += maturite[m] * produit;
            }
            const moisTheorique_t& t = mois[k];
            EXPECT_EQ(t.mois, k);
            EXPECT_LE(relative(t.vivants, N0 * l), 1e-12) << "N0 " << N0 << " month " << k;
            // The standard deviation of a binomial of N0 rabbits, each alive with chance l.
            EXPECT_LE(relative(t.ecartTypeVivants, std::sqrt(N0 * l * (1 - l))), 1e-12)
                << "N0 " << N0 << " month " << k;
            EXPECT_EQ(t.naissances, k == 0 ? N0 : 0.0);
            // The dead of month k are those alive the month before and no longer now. Month 0 has
            // no month before it, hence its separate case.
            EXPECT_LE(relative(t.morts, k == 0 ? 0 : N0 * (avant - l)), 1e-12) << "N0 " << N0 << " month " << k;
            EXPECT_LE(relative(t.probabiliteExtinction, std::pow(1 - l, static_cast<long double>(N0))), 1e-12)
                << "N0 " << N0 << " month " << k;
            avant = l;
        }
        // Living through month 181 would take a survival at age 180, which has chance 0, so
        // extinction is certain by then and the figure has to be exactly 1.
        EXPECT_EQ(mois[181].probabiliteExtinction, 1.0);
        const croissance_t c = croissance(e);
        EXPECT_EQ(c.lambda, 0.0);
        EXPECT_EQ(c.R0, 0.0);
        // With no young there is no growth rate above 0 and so no generation time; the flag says
        // that the field holds none.
        EXPECT_FALSE(c.avecTempsGeneration);
        EXPECT_EQ(c.probabiliteExtinctionUltime, 1.0);
    }
}

// Compares theorieMois with the reference for every month and every figure. The months allow 1e-9
// because rounding builds up over as many as 240 steps; R0 is a single sum and is held to 1e-12.
TEST(Theorie, CommeLesReferencesChaqueMois)
{
    for (const char* constantes : EXPERIENCES)
    {
        const experience_t e = experienceDe(constantes);
        const Reference r = reference(e);
        const std::vector<moisTheorique_t> mois = theorieMois(e);
        ASSERT_EQ(mois.size(), r.vivants.size()) << constantes;
        for (std::size_t k = 0; k < mois.size(); k++)
        {
            const moisTheorique_t& t = mois[k];
            EXPECT_LE(relative(t.vivants, r.vivants[k]), 1e-9) << constantes << ", month " << k;
            EXPECT_LE(relative(t.naissances, r.naissances[k]), 1e-9) << constantes << ", month " << k;
            EXPECT_LE(relative(t.morts, r.morts[k]), 1e-9) << constantes << ", month " << k;
            EXPECT_LE(relative(t.probabiliteExtinction, r.extinction[k]), 1e-9) << constantes << ", month " << k;
            EXPECT_LE(relative(t.ecartTypeVivants, r.ecartType[k]), 1e-9) << constantes << ", month " << k;
        }
        EXPECT_LE(relative(croissance(e).R0, r.R0), 1e-12) << constantes;
    }
}

// After enough months the mix of ages settles and each month multiplies the expectations by the
// same factor. The horizons of 1000 months and more are there to let the other terms fade below
// 1e-9.
TEST(Theorie, LambdaLeRapportDesEsperancesAuLongCours)
{
    for (const char* constantes : {"NBRMOISEXPERIENECE=1500", "NBRMOISEXPERIENECE=2500 PROBAPROCREATION=0.05",
                                   "NBRMOISEXPERIENECE=1000 PROBAPROCREATION=1 MINPETITS=0 MAXPETITS=130"})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<moisTheorique_t> mois = theorieMois(e);
        const croissance_t c = croissance(e);
        const std::size_t n = mois.size() - 1;
        EXPECT_LE(relative(mois[n].vivants / mois[n - 1].vivants, c.lambda), 1e-9) << constantes;
        EXPECT_LE(relative(mois[n].naissances / mois[n - 1].naissances, c.lambda), 1e-9) << constantes;
        ASSERT_TRUE(c.avecTempsGeneration);
        // The generation time is the number of months in which growth by lambda multiplies the
        // population by R0. For the configured experiment, ln 4.91 / ln 1.0825 is about 20.1.
        EXPECT_LE(relative(c.tempsGeneration, std::log(c.R0) / std::log(c.lambda)), 1e-9) << constantes;
        EXPECT_EQ(c.lambda > 1, c.R0 > 1) << constantes;
    }
    const croissance_t configure = croissance(EXPERIENCECONFIGUREE);
    // Each tolerance is half a unit of the last digit given, so these are the rounded figures and
    // nothing finer.
    EXPECT_NEAR(configure.lambda, 1.0825, 5e-5);
    EXPECT_NEAR(configure.R0, 4.91, 5e-3);
    EXPECT_NEAR(configure.tempsGeneration, 20.1, 5e-2);
    EXPECT_NEAR(configure.probabiliteExtinctionUltime, 0.347, 5e-4);
}

TEST(Theorie, ExtinctionUltimeLePointFixe)
{
    // The generations' fixed point against the months' extinction long
    // after the last of the first lines could still be dying out.
    for (const char* constantes :
         {"NBRMOISEXPERIENECE=3000 NBRBEBESLAPINSINITIAUX=1", "NBRMOISEXPERIENECE=3000 NBRBEBESLAPINSINITIAUX=7",
          "NBRMOISEXPERIENECE=3000 PROBAPROCREATION=0.1 NBRBEBESLAPINSINITIAUX=2",
          "NBRMOISEXPERIENECE=2000 PROBAPROCREATION=1 MINPETITS=0 MAXPETITS=130",
          "NBRMOISEXPERIENECE=3000 PROBAPROCREATION=0.03", "NBRMOISEXPERIENECE=400 PROBASEXEFEMININ=0"})
    {
        const experience_t e = experienceDe(constantes);
        const croissance_t c = croissance(e);
        const double derniere = theorieMois(e).back().probabiliteExtinction;
        // When a newborn has at most one young on average the ultimate extinction is exactly 1,
        // but after finitely many months the chance may still be short of it, so the months are
        // held to a lower bound. PROBAPROCREATION=0.03 falls here: 4.91 * 0.03 / 0.25 is about
        // 0.59.
        if (c.R0 <= 1)
        {
            EXPECT_EQ(c.probabiliteExtinctionUltime, 1.0) << constantes;
            EXPECT_GT(derniere, 0.999) << constantes;
        }
        else
            EXPECT_LE(relative(derniere, c.probabiliteExtinctionUltime), 1e-9) << constantes;
    }
}

// Months whose figures the model makes exact, worked by hand: no rabbit
// matures before 5 months, so that with IMMATURE=1 none dies nor gives birth
// in months 1 to 5, and the N0 newborns are all there, surely; with every
// band at 1 and litters of 0, all live 180 months and die together in the
// 181st. A sex ratio of 0.3 makes the newborns' shares add up to 1 only
// within rounding: no sum over them may show.
struct CasExact
{
    const char* constantes;
    std::vector<int> mois;
    // In field order: month, living, standard deviation, births, deaths, chance of extinction. The
    // month is left at 0 and not compared, since one expectation serves all the months listed.
    moisTheorique_t attendu; // but its month
};

TEST(Theorie, ExactsOuLeModeleLesFaitExacts)
{
    // The cases below keep pointers into this string, so it has to stay alive and unchanged until
    // the loop is over.
    const std::string toutesBandes = "MINPETITS=0 MAXPETITS=0 IMMATURE=1 MATURE=1 ONZIEMEANNEE=1 DOUXIEMEANNEE=1 "
                                     "TREIZIEMEANNEE=1 QUATORZIEMEANNEE=1 QUINZIEMEANNEE=1 PROBASEXEFEMININ=0.3 "
                                     "CINQMOIS=0.1 NBRBEBESLAPINSINITIAUX=7 NBRMOISEXPERIENECE=183";
    const CasExact cas[] = {
        {"NBRMOISEXPERIENECE=1 NBRBEBESLAPINSINITIAUX=1 IMMATURE=1 PROBASEXEFEMININ=0.3", {1}, {0, 1, 0, 0, 0, 0}},
        {"NBRMOISEXPERIENECE=8 NBRBEBESLAPINSINITIAUX=1000 IMMATURE=1 PROBASEXEFEMININ=0.3",
         {1, 2, 3, 4, 5},
         {0, 1000, 0, 0, 0, 0}},
        {"NBRMOISEXPERIENECE=8 NBRBEBESLAPINSINITIAUX=1000 IMMATURE=1 PROBASEXEFEMININ=0.3",
         {0},
         {0, 1000, 0, 1000, 0, 0}},
        {"NBRMOISEXPERIENECE=6 NBRBEBESLAPINSINITIAUX=3 IMMATURE=1 PROBASEXEFEMININ=0.7 MINPETITS=0 MAXPETITS=0 "
         "CINQMOIS=0.2 SIXMOISOUMOINS=0.2 SEPTMOISOUMOINS=0.2",
         {1, 5},
         {0, 3, 0, 0, 0, 0}},
        {toutesBandes.c_str(), {1, 90, 180}, {0, 7, 0, 0, 0, 0}},
        {toutesBandes.c_str(), {181}, {0, 0, 0, 0, 7, 1}},
        {toutesBandes.c_str(), {182, 183}, {0, 0, 0, 0, 0, 1}},
        {"NBRMOISEXPERIENECE=20 NBRBEBESLAPINSINITIAUX=0 PROBASEXEFEMININ=0.3", {0, 1, 20}, {0, 0, 0, 0, 0, 1}},
    };
    for (const CasExact& c : cas)
    {
        // Every comparison below is an equality: a standard deviation of 1e-14 where the model
        // leaves no chance at all would fail.
        const std::vector<moisTheorique_t> mois = theorieMois(experienceDe(c.constantes));
        for (int k : c.mois)
        {
            const moisTheorique_t& t = mois.at(static_cast<std::size_t>(k));
            const std::string contexte = std::string(c.constantes) + ", month " + std::to_string(k);
            EXPECT_EQ(c.attendu.vivants, t.vivants) << contexte;
            EXPECT_EQ(c.attendu.ecartTypeVivants, t.ecartTypeVivants) << contexte;
            EXPECT_EQ(c.attendu.naissances, t.naissances) << contexte;
            EXPECT_EQ(c.attendu.morts, t.morts) << contexte;
            EXPECT_EQ(c.attendu.probabiliteExtinction, t.probabiliteExtinction) << contexte;
        }
    }
}

TEST(Theorie, LignesEcrites)
{
    std::ostringstream theorie, croissanceTexte;
    ecrireTheorie(theorie, experienceDe("NBRMOISEXPERIENECE=2"));
    ecrireCroissance(croissanceTexte, experienceDe("MINPETITS=0 MAXPETITS=0"));
    const std::vector<moisTheorique_t> mois = theorieMois(experienceDe("NBRMOISEXPERIENECE=2"));
    std::string attendu = "mois,vivants,ecartTypeVivants,naissances,morts,probabiliteExtinction\n0,7,0,7,0,0\n";
    // The births are written as a plain 0, since none can occur before month 6. The other figures
    // go through doubleVersDecimal, so this checks the columns and their order and not the values.
    for (int k = 1; k <= 2; k++)
        attendu += std::to_string(k) + "," + doubleVersDecimal(mois[k].vivants) + "," +
                   doubleVersDecimal(mois[k].ecartTypeVivants) + ",0," + doubleVersDecimal(mois[k].morts) + "," +
                   doubleVersDecimal(mois[k].probabiliteExtinction) + "\n";
    EXPECT_EQ(theorie.str(), attendu);
    // theorie's four figures first, demographie's after them: no growth, so
    // no damping ratio nor convergence.
    const std::string entete = "lambda,R0,tempsGeneration,probabiliteExtinctionUltime,rapportAmortissement,"
                               "moisConvergence,moisExtinctionMoyen,moisExtinctionMedian,moisExtinction90\n";
    // The 9 characters are "0,0,,1,,,": no growth, no young, an empty generation time, extinction
    // for certain, then two empty fields. The comparison ends before the three extinction times.
    EXPECT_EQ(entete + "0,0,,1,,,", croissanceTexte.str().substr(0, entete.size() + 9));
    // The shortest text that reads back.
    EXPECT_EQ(doubleVersDecimal(0.1), "0.1");
    EXPECT_EQ(doubleVersDecimal(312.8085136616246), "312.8085136616246");
    EXPECT_EQ(doubleVersDecimal(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(doubleVersDecimal(1e-300), "1e-300");
    // Among them a large value and 5e-324, the smallest positive double, where the digits needed
    // to read back the same number differ most from the usual case.
    for (double x : {1.0 / 3, 2.0 / 7 * 1e200, 5e-324, 0.2801346769419873})
        EXPECT_EQ(std::strtod(doubleVersDecimal(x).c_str(), nullptr), x);
}

// The program's own replications beside the theory: the mean of each
// figure within a few standard errors (the theory's), the share of
// extinctions within its binomial bounds, the sample variance within a few
// of its standard errors (from the sample's fourth moment).
struct CasMonteCarlo
{
    const char* constantes;
    int replications;
};

TEST(Theorie, CommeLesReplicationsDuProgramme)
{
    const CasMonteCarlo cas[] = {
        {"NBRMOISEXPERIENECE=60", 3000},
        {"NBRMOISEXPERIENECE=36 PROBAPROCREATION=1", 3000},
        {"NBRMOISEXPERIENECE=40 MINPETITS=0 MAXPETITS=130 PROBAPROCREATION=0.01", 2000},
        {"NBRMOISEXPERIENECE=60 PROBASEXEFEMININ=0 NBRBEBESLAPINSINITIAUX=50", 1000},
        {"NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.06 NBRBEBESLAPINSINITIAUX=10", 2000},
        {"NBRMOISEXPERIENECE=30 MINPETITS=0 MAXPETITS=9 PROBASEXEFEMININ=0.7", 3000},
        {"NBRMOISEXPERIENECE=50 IMMATURE=0.92 MATURE=0.9 CINQMOIS=0 SIXMOISOUMOINS=0.6 SEPTMOISOUMOINS=0.6", 3000},
    };
    // Wide enough that chance alone seldom passes it, although each case makes two comparisons for
    // every month.
    const double K = 4.5; // standard errors
    int graine = 1;
    for (const CasMonteCarlo& c : cas)
    {
        const experience_t e = experienceDe(c.constantes);
        const std::vector<moisTheorique_t> theorie = theorieMois(e);
        const std::size_t mois = theorie.size();
        // One total per month, month 0 included, of the living, of their squares and of the
        // replications with nobody left.
        std::vector<double> somme(mois), carres(mois), vides(mois);
        double naissances = 0, carresNaissances = 0, morts = 0, carresMorts = 0, quartes = 0;
        // Each case has its own key, 1 for the first and so on, so the samples are the same at
        // every run and do not depend on the number of replications of the cases before.
        // Reordering the cases changes their samples.
        unsigned long cle[1] = {static_cast<unsigned long>(graine++)};
        init_by_array(cle, 1);
        const int dernier = e.NBRMOISEXPERIENECE;
        const SeuilsMarche seuils = seuilsMarchePour(e);
        // The generator is not seeded again between replications: they follow one another in the
        // same stream, which makes them different samples.
        for (int r = 0; r < c.replications; r++)
            simulerReplication(e, seuils,
                               [&](const bilanMois_t& b)
                               {
                                   const double v = static_cast<double>(b.vivants);
                                   somme[b.mois] += v;
                                   carres[b.mois] += v * v;
                                   vides[b.mois] += b.vivants == 0 ? 1 : 0;
                                   // Births, deaths and fourth powers are gathered for the last
                                   // month alone; the totals above need every month.
                                   if (b.mois != dernier)
                                       return;
                                   const double nb = static_cast<double>(b.naissances);
                                   const double nm = static_cast<double>(b.morts);
                                   naissances += nb;
                                   carresNaissances += nb * nb;
                                   morts += nm;
                                   carresMorts += nm * nm;
                                   quartes += v * v * v * v;
                               });
        const double n = c.replications;
        for (std::size_t k = 0; k < mois; k++)
        {
            const moisTheorique_t& t = theorie[k];
            const double erreurType = t.ecartTypeVivants / std::sqrt(n);
            // The small constant matters where the theory has no spread, as in month 0: the bound
            // would otherwise be 0 and rounding could fail it.
            EXPECT_LE(std::fabs(somme[k] / n - t.vivants), K * erreurType + 1e-12)
                << c.constantes << ", month " << k << ": sampled " << somme[k] / n << ", exact " << t.vivants;
            const double p = t.probabiliteExtinction;
            // The extra 1 / n allows one replication more or less, which matters when p is close
            // to 0 or 1 and the binomial error almost vanishes. With p = 0.5 and 3000 replications
            // the bound is 4.5 * 0.00913 + 0.00033, about 0.041.
            EXPECT_LE(std::fabs(vides[k] / n - p), K * std::sqrt(p * (1 - p) / n) + 1 / n)
                << c.constantes << ", month " << k << ": sampled " << vides[k] / n << ", exact " << p;
        }
        // The last month's births and deaths, with the sample's own
        // standard errors, and the variance of its living about the exact
        // mean, with the standard error its fourth moment gives.
        const moisTheorique_t& t = theorie.back();
        // The standard error of a mean from the sum s and the sum of squares s2: the variance s2 /
        // n - (s / n)^2, divided by n, under the root. Rounding may take the variance below 0 when
        // all values are equal, hence fmax.
        const auto erreurTypeEchantillon = [n](double s, double s2)
        { return std::sqrt(std::fmax(0.0, s2 / n - s * s / (n * n)) / n); };
        EXPECT_LE(std::fabs(naissances / n - t.naissances),
                  K * erreurTypeEchantillon(naissances, carresNaissances) + 1e-9)
            << c.constantes << ": sampled births " << naissances / n << ", exact " << t.naissances;
        EXPECT_LE(std::fabs(morts / n - t.morts), K * erreurTypeEchantillon(morts, carresMorts) + 1e-9)
            << c.constantes << ": sampled deaths " << morts / n << ", exact " << t.morts;
        const double m = t.vivants;
        // The mean of (v - m)^2, expanded so that the totals are enough and no replication has to
        // be kept. Since m is the exact mean and not the sample's, dividing by n needs no
        // correction.
        const double moments2 = carres.back() / n - 2 * m * somme.back() / n + m * m; // about the exact mean
        const double variance = t.ecartTypeVivants * t.ecartTypeVivants;
        const double quatrieme = quartes / n; // a bound of the fourth central moment's scale
        // The mean of n squares has variance (fourth moment - second moment squared) / n. The
        // fourth moment used is taken about 0, which for counts that are not negative is no
        // smaller than about their mean, so the bound leans to the wide side.
        const double erreurVariance = std::sqrt(std::fmax(quatrieme - moments2 * moments2, 0.0) / n);
        EXPECT_LE(std::fabs(moments2 - variance), K * erreurVariance + 1e-9)
            << c.constantes << ": sampled variance " << moments2 << ", exact " << variance;
        // Prints the last month of each case for the reader of the log and decides nothing. The
        // "se" figures are signed distances from the theory in standard errors, to be read beside
        // K.
        std::printf("%-70s %6d reps: mean %.6g (exact %.6g, %.2f se), extinct %.4f (exact %.4f, %.2f se), sd %.6g "
                    "(exact %.6g)\n",
                    c.constantes, c.replications, somme.back() / n, m,
                    (somme.back() / n - m) / (t.ecartTypeVivants / std::sqrt(n)), vides.back() / n,
                    t.probabiliteExtinction,
                    (vides.back() / n - t.probabiliteExtinction) /
                        std::sqrt(t.probabiliteExtinction * (1 - t.probabiliteExtinction) / n),
                    std::sqrt(moments2), t.ecartTypeVivants);
    }
}
} // namespace
