#include "theorie.h"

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

// sum of c[j] z^j, in four chains: the coefficients and z are positive, so
// that every operation keeps its relative precision, and the chains run side
// by side. c's size is a multiple of 4.
double polynome(const std::vector<double>& c, double z)
{
    const double z2 = z * z;
    const double z4 = z2 * z2;
    double h0 = 0.0, h1 = 0.0, h2 = 0.0, h3 = 0.0;
    for (std::size_t i = c.size(); i >= 4; i -= 4)
    {
        h0 = h0 * z4 + c[i - 4];
        h1 = h1 * z4 + c[i - 3];
        h2 = h2 * z4 + c[i - 2];
        h3 = h3 * z4 + c[i - 1];
    }
    return ((h3 * z + h2) * z + h1) * z + h0;
}

double puissance(double z, unsigned long n)
{
    double resultat = 1.0;
    while (n > 0)
    {
        if (n & 1)
            resultat *= z;
        z *= z;
        n >>= 1;
    }
    return resultat;
}

// The figures are made of additions, multiplications, divisions and square
// roots alone, each rounded as IEEE 754 says on every target, so that every
// build writes the same digits; no exp, log or pow, whose last bits differ
// from one mathematical library to another.

// A double-double: hi + lo, |lo| below half an ulp of hi.
struct DoubleDouble
{
    double hi;
    double lo;
};

// a * b exactly, as the sum of two doubles (Dekker's product, without fused
// multiply-add).
DoubleDouble produitExact(double a, double b)
{
    const double scission = 134217729.0; // 2^27 + 1
    const double ca = scission * a, cb = scission * b;
    const double aHaut = ca - (ca - a), aBas = a - aHaut;
    const double bHaut = cb - (cb - b), bBas = b - bHaut;
    const double p = a * b;
    return {p, ((aHaut * bHaut - p) + aHaut * bBas + aBas * bHaut) + aBas * bBas};
}

DoubleDouble produit(const DoubleDouble& x, const DoubleDouble& y)
{
    const DoubleDouble p = produitExact(x.hi, y.hi);
    const double bas = p.lo + (x.hi * y.lo + x.lo * y.hi);
    const double hi = p.hi + bas;
    return {hi, bas - (hi - p.hi)};
}

// z^n for a probability z whose complement u = 1 - z is known on its own, as
// precise: from 1 - u where z is close to 1, held to twice a double's
// precision, so that millions of squarings lose nothing a double shows.
double puissanceProbabilite(double z, double u, long n)
{
    DoubleDouble base{z, 0.0};
    if (z > 0.5)
    {
        const double hi = 1.0 - u; // exact, and so is what it left out
        base = {hi, (1.0 - hi) - u};
    }
    DoubleDouble resultat{1.0, 0.0};
    for (unsigned long reste = static_cast<unsigned long>(n); reste > 0; reste >>= 1)
    {
        if (reste & 1)
            resultat = produit(resultat, base);
        base = produit(base, base);
    }
    return resultat.hi + resultat.lo;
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

// The process's laws: the chances of the decisions and what a litter's law
// gives in the recursions.
struct Lois
{
    ProbabilitesDecisions p;
    double petitsMoyens;    // E[L]
    double varianceLitiere; // Var[L]
    // Coefficients of the litter's generating function past z^minPetits, and
    // of (1 - G(1 - r)) / r: P(L > j) before z^j. Each padded with zeros.
    std::vector<double> generatrice;
    std::vector<double> queues;
    double fecondite[NBRMATURITES][NBRAGES]; // 1 where a female of that maturity and age may give birth

    explicit Lois(const experience_t& experience) : p(probabilitesDecisions(experience))
    {
        const std::size_t tailles = p.portee.size();
        double somme = 0.0;
        for (std::size_t j = 0; j < tailles; j++)
            somme += p.portee[j] * (p.minPetits + static_cast<double>(j));
        petitsMoyens = somme;
        double ecarts = 0.0;
        for (std::size_t j = 0; j < tailles; j++)
        {
            const double ecart = p.minPetits + static_cast<double>(j) - petitsMoyens;
            ecarts += p.portee[j] * ecart * ecart;
        }
        varianceLitiere = ecarts;
        generatrice.assign((tailles + 3) / 4 * 4, 0.0);
        for (std::size_t j = 0; j < tailles; j++)
            generatrice[j] = p.portee[j];
        const std::size_t maxPetits = p.minPetits + tailles - 1;
        queues.assign((maxPetits + 3) / 4 * 4, 0.0);
        double queue = 0.0; // P(L > j), added from the largest size down
        for (std::size_t j = maxPetits; j-- > 0;)
        {
            if (j + 1 >= static_cast<std::size_t>(p.minPetits))
                queue += p.portee[j + 1 - p.minPetits];
            queues[j] = j + 1 > static_cast<std::size_t>(p.minPetits) ? queue : 1.0;
        }
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a < NBRAGES; a++)
                fecondite[m][a] = a >= AGEMATURITEMIN + m && a < AGESANSSURVIVANT ? 1.0 : 0.0;
    }

    // G(z), the litter's generating function.
    double G(double z) const
    {
        return puissance(z, static_cast<unsigned long>(p.minPetits)) * polynome(generatrice, z);
    }
    // 1 - G(z) for z = 1 - r, as r times a sum of positive terms.
    double complementG(double z, double r) const { return r * polynome(queues, z); }
};

// A newborn's chance of being of sex g (0 male, 1 female) and maturity m.
double chanceType(const ProbabilitesDecisions& p, unsigned int g, unsigned int m)
{
    return (g == 1 ? p.femelle : p.male) * p.maturite[m];
}

constexpr unsigned int indiceType(unsigned int g, unsigned int m, unsigned int a)
{
    return (g * NBRMATURITES + m) * NBRAGES + a;
}

// Forward, one month: the expected rabbits of each type alive after it, from
// those alive before; the month's births and deaths. Returns the living.
double avancerEffectifs(const Lois& lois, std::vector<double>& effectifs, std::vector<double>& suivants,
                        double& naissances, double& morts)
{
    const ProbabilitesDecisions& p = lois.p;
    naissances = 0.0;
    morts = 0.0;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            suivants[indiceType(g, m, 0)] = 0.0;
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                const double n = effectifs[indiceType(g, m, a)];
                const double vivants = n * p.survie[m][a];
                morts += n * p.mort[m][a];
                if (g == 1)
                    naissances += vivants * lois.fecondite[m][a] * p.procreation * lois.petitsMoyens;
                if (a + 1 < NBRAGES)
                    suivants[indiceType(g, m, a + 1)] = vivants;
            }
        }
    double vivants = naissances;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            suivants[indiceType(g, m, 0)] = naissances * chanceType(p, g, m);
            for (unsigned int a = 1; a < NBRAGES; a++)
                vivants += suivants[indiceType(g, m, a)];
        }
    effectifs.swap(suivants);
    return vivants;
}

// Backward: for one rabbit of each type alive now, its living line k months
// later: mean, variance, the chance that it is empty and that it is not,
// each on its own recursion of positive terms.
struct Lignees
{
    std::vector<double> moyenne, variance, vide, nonVide;
    explicit Lignees(std::size_t n) : moyenne(n, 1.0), variance(n, 0.0), vide(n, 0.0), nonVide(n, 1.0) {}
};

// The line of a newborn of random type: mean, variance, empty, not empty.
struct Melange
{
    double moyenne, variance, vide, nonVide;
};

Melange melangerNouveaux(const ProbabilitesDecisions& p, const Lignees& l)
{
    Melange n{0.0, 0.0, 0.0, 0.0};
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            const double c = chanceType(p, g, m);
            n.moyenne += c * l.moyenne[indiceType(g, m, 0)];
            n.vide += c * l.vide[indiceType(g, m, 0)];
            n.nonVide += c * l.nonVide[indiceType(g, m, 0)];
        }
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            const double ecart = l.moyenne[indiceType(g, m, 0)] - n.moyenne;
            n.variance += chanceType(p, g, m) * (l.variance[indiceType(g, m, 0)] + ecart * ecart);
        }
    return n;
}

// One month further back: the lines of now from those of next month (l),
// into k, then swapped into l. N: a newborn's line, k - 1 months on.
void reculerLignees(const Lois& lois, const Melange& N, Lignees& l, Lignees& k)
{
    const ProbabilitesDecisions& p = lois.p;
    const double EL = lois.petitsMoyens;
    // A month of a mature female who lived it: a litter or not.
    const double pasDeLigneeDesPetits =
        p.sansProcreation + p.procreation * lois.G(N.vide); // no litter, or one that dies out
    const double ligneeDesPetits = p.procreation * lois.complementG(N.vide, N.nonVide); // 1 - the above
    const double petitsEnPlus = p.procreation * EL * N.moyenne;                         // their expected living
    const double variancePetits =
        p.procreation * EL * N.variance +
        p.procreation * N.moyenne * N.moyenne * (lois.varianceLitiere + p.sansProcreation * EL * EL);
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
                    k.vide[i] = 1.0;
                    k.nonVide[i] = 0.0;
                    continue;
                }
                const double f = g == 1 ? lois.fecondite[m][a] : 0.0;
                const double mp = l.moyenne[i + 1];
                const double vp = l.variance[i + 1];
                const double qp = l.vide[i + 1];
                const double rp = l.nonVide[i + 1];
                if (f == 0.0)
                {
                    k.moyenne[i] = s * mp;
                    k.variance[i] = s * vp + s * d * mp * mp;
                    k.vide[i] = d + s * qp;
                    k.nonVide[i] = s * rp;
                    continue;
                }
                const double enVie = mp + petitsEnPlus; // expected, given she lives the month
                k.moyenne[i] = s * enVie;
                k.variance[i] = s * vp + s * variancePetits + s * d * enVie * enVie;
                k.vide[i] = d + s * qp * pasDeLigneeDesPetits;
                k.nonVide[i] = s * (rp + qp * ligneeDesPetits);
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

    std::vector<double> effectifs(2 * NBRMATURITES * NBRAGES, 0.0), suivants(effectifs.size());
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            effectifs[indiceType(g, m, 0)] = N0 * chanceType(p, g, m);
    Lignees lignees(effectifs.size()), suivantes(effectifs.size());

    moisTheorique_t bilan{0, N0, 0.0, N0, 0.0, nbrInitiaux > 0 ? 0.0 : 1.0};
    if (!mois(bilan))
        return;
    for (int k = 1; k <= experience.NBRMOISEXPERIENECE; k++)
    {
        double naissances = 0.0, morts = 0.0;
        const double vivants = avancerEffectifs(lois, effectifs, suivants, naissances, morts);
        reculerLignees(lois, melangerNouveaux(p, lignees), lignees, suivantes);
        const Melange K = melangerNouveaux(p, lignees);
        bilan.mois = k;
        bilan.vivants = vivants;
        bilan.ecartTypeVivants = std::sqrt(N0 * K.variance);
        bilan.naissances = naissances;
        bilan.morts = morts;
        bilan.probabiliteExtinction = puissanceProbabilite(K.vide, K.nonVide, nbrInitiaux);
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
// phi[k]: the young a newborn of random type has in its k-th month; returns
// their sum, R0.
double fecondites(const Lois& lois, double (&phi)[NBRAGES + 1])
{
    const ProbabilitesDecisions& p = lois.p;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        double survivant = p.maturite[m];
        for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
        {
            survivant *= p.survie[m][a];
            phi[a + 1] += survivant * lois.fecondite[m][a];
        }
    }
    double R0 = 0.0;
    for (unsigned int k = 1; k <= NBRAGES; k++)
    {
        phi[k] *= p.femelle * p.procreation * lois.petitsMoyens;
        R0 += phi[k];
    }
    return R0;
}

// y, the root of sum phi[k] y^k = 1 (Euler-Lotka), lambda being 1 / y: a
// polynomial of positive coefficients, increasing in y, where a small
// lambda only makes y large (and y^180 at worst infinite, still above 1).
double racineEulerLotka(const double (&phi)[NBRAGES + 1])
{
    std::vector<double> coefficients((NBRAGES + 3) / 4 * 4, 0.0);
    for (unsigned int k = 1; k <= NBRAGES; k++)
        coefficients[k - 1] = phi[k];
    const auto somme = [&coefficients](double y) { return y * polynome(coefficients, y); };
    double bas = 1.0, haut = 1.0; // somme(bas) < 1 <= somme(haut)
    const double a1 = somme(1.0);
    if (a1 < 1.0)
        while (somme(haut) < 1.0)
            haut *= 2.0;
    else
        while (bas > 0.0 && somme(bas) >= 1.0)
            bas /= 2.0;
    if (a1 == 1.0)
        return haut;
    for (;;)
    {
        const double milieu = bas + (haut - bas) / 2;
        if (milieu <= bas || milieu >= haut)
            break;
        if (somme(milieu) < 1.0)
            bas = milieu;
        else
            haut = milieu;
    }
    // Of the two neighbours, the nearer root.
    return 1.0 - somme(bas) < somme(haut) - 1.0 ? bas : haut;
}

// Generation by generation, a newborn has Z young over its life; F is the
// generating function of Z. (1 - F(1 - r)) / r, which falls from R0 as r
// grows.
double rapportLignees(const Lois& lois, double r)
{
    const ProbabilitesDecisions& p = lois.p;
    const double z = 1.0 - r;
    const double uneLignee = p.procreation * lois.complementG(z, r); // a month's litter whose line lasts
    const double aucune = p.sansProcreation + p.procreation * lois.G(z);
    double nonVide = 0.0;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        double u = 0.0, e = 1.0; // from her age a on: some line of hers lasts, or none does
        for (unsigned int a = AGESANSSURVIVANT; a-- > 0;)
        {
            const double s = p.survie[m][a];
            if (lois.fecondite[m][a] > 0.0)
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
    double phi[NBRAGES + 1] = {};
    const double R0 = fecondites(lois, phi);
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

void ecrireCroissance(std::ostream& sortie, const experience_t& experience)
{
    const croissance_t c = croissance(experience);
    constexpr const char* entete = colonnesDe("croissance");
    sortie << entete << '\n';
    sortie << doubleVersDecimal(c.lambda) << ',' << doubleVersDecimal(c.R0) << ','
           << (c.avecTempsGeneration ? doubleVersDecimal(c.tempsGeneration) : "") << ','
           << doubleVersDecimal(c.probabiliteExtinctionUltime) << '\n';
}
