#include "theorie.h"

#include "branchement.h"
#include "decimal.h"
#include "sortes.h"

#include "conversions.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

static_assert(NBRMATURITES == 4, "the newborns' maturity is decided by three thresholds");

namespace
{
constexpr std::uint64_t TOUTESSORTIES = 0x100000000ULL;

double chance(std::uint64_t tirages)
{
    return static_cast<double>(tirages) / 4294967296.0; // exact: at most 33 bits over a power of two
}

// The outputs x with x <= seuil.
std::uint64_t sortiesJusqua(std::uint32_t seuil)
{
    return static_cast<std::uint64_t>(seuil) + 1;
}

// The first output from which uniform_int(a, b) is v or more, for a < v <= b:
// the bound uniform_int_bound finds, from a guess a few outputs off it, so
// that the many sizes of a large litter cost a few steps each.
std::uint64_t debutTaille(int a, int b, int v)
{
    const auto tient = [a, b, v](std::uint64_t x)
    { return x >= TOUTESSORTIES || uniform_int_from(a, b, static_cast<std::uint32_t>(x)) >= v; };
    const double estime =
        (static_cast<double>(v) - a) / (static_cast<double>(b + 1) - static_cast<double>(a)) * 4294967295.0;
    std::uint64_t x = estime <= 0.0 ? 0 : estime >= 4294967296.0 ? TOUTESSORTIES : static_cast<std::uint64_t>(estime);
    while (!tient(x))
        x++;
    while (x > 0 && tient(x - 1))
        x--;
    return x;
}

// ln x for a positive finite x, within a few units in the last place:
// x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh((m - 1) / (m + 1)).
double logarithme(double x)
{
    int e = 0;
    double m = std::frexp(x, &e); // exact
    if (m < 0.70710678118654752)
    {
        m *= 2.0;
        e -= 1;
    }
    const double v = (m - 1.0) / (m + 1.0); // m - 1 exact
    const double v2 = v * v;
    double serie = 0.0; // 1/3 + v2/5 + ..., |v| below 0.172: 1e-17 after 11 terms
    for (int k = 12; k >= 1; k--)
        serie = serie * v2 + 1.0 / (2 * k + 1);
    const double lnM = 2.0 * v + 2.0 * v * v2 * serie;
    const double LN2HAUT = 0.6931471805599453094, LN2BAS = 2.3190468138462996e-17;
    return e * LN2HAUT + (e * LN2BAS + lnM);
}

// Forward, one month, as projeter; a month where none can be born and none
// die, or where all die, keeps or loses the living of the month before
// (vivantsAvant) exactly: summed over the types, they would carry the
// rounding of the newborns' shares.
double avancerEffectifs(const Lois& lois, double vivantsAvant, std::vector<double>& effectifs,
                        std::vector<double>& suivants, double& naissances, double& morts)
{
    const Projection mois = projeter(lois.p, lois.litiere, effectifs, suivants);
    naissances = mois.naissances;
    morts = mois.morts;
    if (!mois.naissance && !mois.mort)
        return vivantsAvant;
    if (!mois.naissance && !mois.survie)
        morts = vivantsAvant;
    return mois.vivants;
}

// Backward: for one rabbit of each type alive now, the mean and the variance
// of its living line k months later (its chances of extinction are
// Extinctions').
struct Moments
{
    std::vector<double> moyenne, variance;
    Moments() : moyenne(NBRTYPES, 1.0), variance(NBRTYPES, 0.0) {}
};

// The line of a newborn of random type: mean and variance.
struct Melange
{
    double moyenne, variance;
};

Melange melangerMoments(const ProbabilitesDecisions& p, const Moments& l)
{
    Melange n{melangerNouveaux(p, l.moyenne), 0.0};
    // The types' shares add up to 1 only within rounding: where every type's
    // line has the same mean, the mixing adds no spread, exactly.
    bool memesMoyennes = true;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            memesMoyennes = memesMoyennes && l.moyenne[indiceType(g, m, 0)] == l.moyenne[indiceType(0, 0, 0)];
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            const double ecart = memesMoyennes ? 0.0 : l.moyenne[indiceType(g, m, 0)] - n.moyenne;
            n.variance += chanceType(p, g, m) * (l.variance[indiceType(g, m, 0)] + ecart * ecart);
        }
    return n;
}

// One month further back: the moments of now from those of next month (l),
// into k, then swapped into l. N: a newborn's line, k - 1 months on.
void reculerMoments(const Lois& lois, const Melange& N, Moments& l, Moments& k)
{
    const ProbabilitesDecisions& p = lois.p;
    const double EL = lois.litiere.petitsMoyens;
    // A month of a mature female who lived it: her young's expected living
    // line, and its variance.
    const double petitsEnPlus = p.procreation * EL * N.moyenne;
    const double variancePetits =
        p.procreation * EL * N.variance +
        p.procreation * N.moyenne * N.moyenne * (lois.litiere.varianceLitiere + p.sansProcreation * EL * EL);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                const unsigned int i = indiceType(g, m, a);
                const double s = p.survie[m][a];
                const double d = p.mort[m][a];
                if (a + 1 == NBRAGES)
                {
                    k.moyenne[i] = 0.0;
                    k.variance[i] = 0.0;
                    continue;
                }
                const double mp = l.moyenne[i + 1];
                const double vp = l.variance[i + 1];
                if (g != 1 || !femelleFeconde(m, a))
                {
                    k.moyenne[i] = s * mp;
                    k.variance[i] = s * vp + s * d * mp * mp;
                    continue;
                }
                const double enVie = mp + petitsEnPlus; // expected, given she lives the month
                k.moyenne[i] = s * enVie;
                k.variance[i] = s * vp + s * variancePetits + s * d * enVie * enVie;
            }
    std::swap(l, k);
}

// Tells mois of every month in turn, until it answers false.
void parcourirTheorie(const experience_t& experience, const std::function<bool(const moisTheorique_t&)>& mois)
{
    const Lois lois(experience);
    const ProbabilitesDecisions& p = lois.p;
    const double N0 = experience.NBRBEBESLAPINSINITIAUX;
    const long nbrInitiaux = experience.NBRBEBESLAPINSINITIAUX;

    std::vector<double> effectifs(NBRTYPES, 0.0), suivants(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            effectifs[indiceType(g, m, 0)] = N0 * chanceType(p, g, m);
    Moments moments, momentsSuivants;
    Extinctions<double> extinctions, extinctionsSuivantes;

    moisTheorique_t bilan{0, N0, 0.0, N0, 0.0, nbrInitiaux > 0 ? 0.0 : 1.0};
    if (!mois(bilan))
        return;
    for (int k = 1; k <= experience.NBRMOISEXPERIENECE; k++)
    {
        double naissances = 0.0, morts = 0.0;
        const double vivants = avancerEffectifs(lois, bilan.vivants, effectifs, suivants, naissances, morts);
        reculerMoments(lois, melangerMoments(p, moments), moments, momentsSuivants);
        reculerExtinctions(p, lois.litiere, extinctions, extinctionsSuivantes);
        bilan.mois = k;
        bilan.vivants = vivants;
        bilan.ecartTypeVivants = std::sqrt(N0 * melangerMoments(p, moments).variance);
        bilan.naissances = naissances;
        bilan.morts = morts;
        bilan.probabiliteExtinction = puissanceProbabilite(melangerNouveaux(p, extinctions.vide),
                                                           melangerNouveaux(p, extinctions.nonVide), nbrInitiaux);
        if (!mois(bilan))
            return;
    }
}
} // namespace

ProbabilitesDecisions probabilitesDecisions(const SeuilsSurvie& survie, const Seuils& seuils)
{
    ProbabilitesDecisions p{};
    const std::uint64_t femelles = sortiesJusqua(seuils.femelle);
    p.femelle = chance(femelles);
    p.male = chance(TOUTESSORTIES - femelles);
    std::uint64_t avant = 0;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        const std::uint64_t jusqua = m + 1 < NBRMATURITES ? sortiesJusqua(seuils.maturite[m]) : TOUTESSORTIES;
        p.maturite[m] = chance(jusqua - avant);
        avant = jusqua;
    }
    const std::uint64_t procreations = sortiesJusqua(seuils.procreation);
    p.procreation = chance(procreations);
    p.sansProcreation = chance(TOUTESSORTIES - procreations);
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        for (unsigned int a = 0; a < NBRAGES; a++)
        {
            const std::uint64_t vivants = a >= AGESANSSURVIVANT    ? 0
                                          : a < AGEMATURITEMIN + m ? sortiesJusqua(survie.immature)
                                                                   : sortiesJusqua(survie.mature[a]);
            p.survie[m][a] = chance(vivants);
            p.mort[m][a] = chance(TOUTESSORTIES - vivants);
        }
    // A litter's size: minPetits plus the thresholds below the output, the
    // walk's own where it has them, else uniform_int's arithmetic.
    p.minPetits = seuils.minPetits;
    const int tailles = seuils.maxPetits - seuils.minPetits + 1;
    p.portee.resize(static_cast<std::size_t>(tailles));
    avant = 0;
    for (int t = 0; t < tailles; t++)
    {
        const std::uint64_t jusqua = t + 1 == tailles ? TOUTESSORTIES
                                     : seuils.nbSeuilsLitiere >= 0
                                         ? sortiesJusqua(seuils.litiere[t])
                                         : debutTaille(seuils.minPetits, seuils.maxPetits, seuils.minPetits + 1 + t);
        p.portee[static_cast<std::size_t>(t)] = chance(jusqua - avant);
        avant = jusqua;
    }
    return p;
}

ProbabilitesDecisions probabilitesDecisions(const experience_t& experience)
{
    return probabilitesDecisions(seuilsSurviePour(experience), seuilsPour(experience));
}

std::vector<moisTheorique_t> theorieMois(const experience_t& experience)
{
    std::vector<moisTheorique_t> lignes;
    lignes.reserve(static_cast<std::size_t>(experience.NBRMOISEXPERIENECE) + 1);
    parcourirTheorie(experience,
                     [&lignes](const moisTheorique_t& m)
                     {
                         lignes.push_back(m);
                         return true;
                     });
    return lignes;
}

namespace
{
// Generation by generation, a newborn has Z young over its life; F is the
// generating function of Z. (1 - F(1 - r)) / r, which falls from R0 as r
// grows.
double rapportLignees(const Lois& lois, double r)
{
    const ProbabilitesDecisions& p = lois.p;
    const double z = 1.0 - r;
    const double uneLignee = p.procreation * lois.litiere.complementG(z, r); // a month's litter whose line lasts
    const double aucune = p.sansProcreation + p.procreation * lois.litiere.G(z);
    double nonVide = 0.0;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        double u = 0.0, e = 1.0; // from her age a on: some line of hers lasts, or none does
        for (unsigned int a = AGESANSSURVIVANT; a-- > 0;)
        {
            const double s = p.survie[m][a];
            if (femelleFeconde(m, a))
            {
                u = s * (u + e * uneLignee);
                e = p.mort[m][a] + s * aucune * e;
            }
            else
            {
                u = s * u;
                e = p.mort[m][a] + s * e;
            }
        }
        nonVide += p.maturite[m] * u;
    }
    return p.femelle * nonVide / r;
}

// r = 1 - q, q the ultimate extinction of a newborn's line, the smallest
// root of F(q) = q: the root in (0, 1] of rapportLignees(r) = 1.
double chanceDeDurer(const Lois& lois, double R0)
{
    if (R0 <= 1.0)
        return 0.0;
    if (rapportLignees(lois, 1.0) >= 1.0)
        return 1.0;
    double haut = 1.0, bas = 0.5;
    while (rapportLignees(lois, bas) < 1.0 && bas > 1e-300)
    {
        haut = bas;
        bas /= 2;
    }
    for (;;)
    {
        const double milieu = bas + (haut - bas) / 2;
        if (milieu <= bas || milieu >= haut)
            break;
        if (rapportLignees(lois, milieu) >= 1.0)
            bas = milieu;
        else
            haut = milieu;
    }
    return bas;
}
} // namespace

croissance_t croissance(const experience_t& experience)
{
    const Lois lois(experience);
    croissance_t c{};
    const std::vector<double> phi = jeunesParMois(lois.p, lois.litiere);
    double R0 = 0.0; // young of both sexes over a newborn's life
    for (unsigned int k = 1; k <= NBRAGES; k++)
        R0 += phi[k];
    c.R0 = R0;
    if (R0 > 0.0)
    {
        const double y = racineEulerLotka(phi);
        c.lambda = 1.0 / y;
        c.avecTempsGeneration = c.lambda != 1.0;
        if (c.avecTempsGeneration)
            c.tempsGeneration = -logarithme(R0) / logarithme(y);
    }
    const double r = chanceDeDurer(lois, R0);
    c.probabiliteExtinctionUltime = puissanceProbabilite(1.0 - r, r, experience.NBRBEBESLAPINSINITIAUX);
    return c;
}

double probabiliteALaPuissance(double z, double u, long n)
{
    return puissanceProbabilite(z, u, n);
}

void ecrireTheorie(std::ostream& sortie, const experience_t& experience)
{
    constexpr const char* entete = colonnesDe("theorie");
    sortie << entete << '\n';
    parcourirTheorie(experience,
                     [&sortie](const moisTheorique_t& m)
                     {
                         sortie << m.mois << ',' << doubleVersDecimal(m.vivants) << ','
                                << doubleVersDecimal(m.ecartTypeVivants) << ',' << doubleVersDecimal(m.naissances)
                                << ',' << doubleVersDecimal(m.morts) << ','
                                << doubleVersDecimal(m.probabiliteExtinction) << '\n';
                         return static_cast<bool>(sortie); // a stream that failed: no use going on
                     });
}
