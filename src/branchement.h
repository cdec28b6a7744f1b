// The branching process's recursions, written once over the number type:
// theorie runs them in double for the exact figures, sensibilite in dual
// numbers (Duale), whose value is the same computation and whose derivative
// is carried along. A chances type C is ProbabilitesDecisions or one of the
// same members in another number type (NombreDe<C>).
//
// The order of every operation is the figures' digits on every target: do
// not reorder a sum or regroup a product here. Everything is in an anonymous
// namespace, each unit instantiating its own copy.
#ifndef LAPINS_BRANCHEMENT_H
#define LAPINS_BRANCHEMENT_H

#include "theorie.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace
{
template <typename C>
using NombreDe = decltype(C::femelle);

constexpr unsigned int indiceType(unsigned int g, unsigned int m, unsigned int a)
{
    return (g * NBRMATURITES + m) * NBRAGES + a;
}

// A female of that maturity and age may give birth, if she lives the month.
constexpr bool femelleFeconde(unsigned int m, unsigned int a)
{
    return a >= AGEMATURITEMIN + m && a < AGESANSSURVIVANT;
}

// sum of c[j] z^j, in four chains: the coefficients and z are positive, so
// that every operation keeps its relative precision, and the chains run side
// by side. c's size is a multiple of 4.
template <typename T>
T polynome(const std::vector<double>& c, T z)
{
    const T z2 = z * z;
    const T z4 = z2 * z2;
    T h0{0.0}, h1{0.0}, h2{0.0}, h3{0.0};
    for (std::size_t i = c.size(); i >= 4; i -= 4)
    {
        h0 = h0 * z4 + c[i - 4];
        h1 = h1 * z4 + c[i - 3];
        h2 = h2 * z4 + c[i - 2];
        h3 = h3 * z4 + c[i - 1];
    }
    return ((h3 * z + h2) * z + h1) * z + h0;
}

template <typename T>
T puissance(T z, unsigned long n)
{
    T resultat{1.0};
    while (n > 0)
    {
        if (n & 1)
            resultat = resultat * z;
        z = z * z;
        n >>= 1;
    }
    return resultat;
}

// The litter's law, which no rate of the model moves: its moments, and what
// its generating function G is in the recursions.
struct Litiere
{
    int minPetits;
    double petitsMoyens;    // E[L]
    double varianceLitiere; // Var[L]
    // Coefficients of G past z^minPetits, and of (1 - G(1 - r)) / r: P(L > j)
    // before z^j. Each padded with zeros.
    std::vector<double> generatrice;
    std::vector<double> queues;

    explicit Litiere(const ProbabilitesDecisions& p) : minPetits(p.minPetits)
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
    }

    template <typename T>
    T G(T z) const
    {
        return puissance(z, static_cast<unsigned long>(minPetits)) * polynome(generatrice, z);
    }
    // 1 - G(z) for z = 1 - r, as r times a sum of positive terms.
    template <typename T>
    T complementG(T z, T r) const
    {
        return r * polynome(queues, z);
    }
};

// The process's laws: the chances of the decisions, the litter's law.
struct Lois
{
    ProbabilitesDecisions p;
    Litiere litiere;
    explicit Lois(const experience_t& experience) : p(probabilitesDecisions(experience)), litiere(p) {}
};

// A newborn's chance of being of sex g (0 male, 1 female) and maturity m.
template <typename C>
NombreDe<C> chanceType(const C& c, unsigned int g, unsigned int m)
{
    return (g == 1 ? c.femelle : c.male) * c.maturite[m];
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
inline DoubleDouble produitExact(double a, double b)
{
    const double scission = 134217729.0; // 2^27 + 1
    const double ca = scission * a, cb = scission * b;
    const double aHaut = ca - (ca - a), aBas = a - aHaut;
    const double bHaut = cb - (cb - b), bBas = b - bHaut;
    const double p = a * b;
    return {p, ((aHaut * bHaut - p) + aHaut * bBas + aBas * bHaut) + aBas * bBas};
}

inline DoubleDouble produit(const DoubleDouble& x, const DoubleDouble& y)
{
    const DoubleDouble p = produitExact(x.hi, y.hi);
    const double bas = p.lo + (x.hi * y.lo + x.lo * y.hi);
    const double hi = p.hi + bas;
    return {hi, bas - (hi - p.hi)};
}

// A probability z whose complement u = 1 - z is known on its own, as
// precise: from 1 - u where z is close to 1, held to twice a double's
// precision, so that millions of squarings lose nothing a double shows.
inline DoubleDouble probabiliteDouble(double z, double u)
{
    if (z <= 0.5)
        return {z, 0.0};
    const double hi = 1.0 - u; // exact, and so is what it left out
    return {hi, (1.0 - hi) - u};
}

// z^n for such a probability.
inline double puissanceProbabilite(double z, double u, long n)
{
    DoubleDouble base = probabiliteDouble(z, u);
    DoubleDouble resultat{1.0, 0.0};
    for (unsigned long reste = static_cast<unsigned long>(n); reste > 0; reste >>= 1)
    {
        if (reste & 1)
            resultat = produit(resultat, base);
        base = produit(base, base);
    }
    return resultat.hi + resultat.lo;
}

// A figure of a newborn of random type, from that of each type at age 0.
template <typename C, typename T>
T melangerNouveaux(const C& c, const std::vector<T>& parType)
{
    T somme{0.0};
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            somme = somme + chanceType(c, g, m) * parType[indiceType(g, m, 0)];
    return somme;
}

// Forward, one month: the expected rabbits of each type alive after it
// (suivants, then swapped into effectifs), from those alive before; the
// month's births and deaths, and whether a rabbit alive may die, may live,
// may give birth (chances that are 0 are so exactly).
struct Projection
{
    double vivants, naissances, morts;
    bool mort, survie, naissance;
};

inline Projection projeter(const ProbabilitesDecisions& p, const Litiere& litiere, std::vector<double>& effectifs,
                           std::vector<double>& suivants)
{
    Projection mois{0.0, 0.0, 0.0, false, false, false};
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            suivants[indiceType(g, m, 0)] = 0.0;
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                const double n = effectifs[indiceType(g, m, a)];
                const double vivants = n * p.survie[m][a];
                mois.morts += n * p.mort[m][a];
                // Times 0 where she is not fertile: past the doubles' range,
                // inf times 0 makes the births nan, as it should.
                const double fecondite = femelleFeconde(m, a) ? 1.0 : 0.0;
                if (g == 1)
                    mois.naissances += vivants * fecondite * p.procreation * litiere.petitsMoyens;
                if (a + 1 < NBRAGES)
                    suivants[indiceType(g, m, a + 1)] = vivants;
                mois.mort = mois.mort || (n > 0.0 && p.mort[m][a] > 0.0);
                mois.survie = mois.survie || (n > 0.0 && p.survie[m][a] > 0.0);
                mois.naissance = mois.naissance || (n > 0.0 && p.survie[m][a] > 0.0 && g == 1 && fecondite > 0.0 &&
                                                    litiere.petitsMoyens > 0.0);
            }
        }
    mois.vivants = mois.naissances;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            suivants[indiceType(g, m, 0)] = mois.naissances * chanceType(p, g, m);
            for (unsigned int a = 1; a < NBRAGES; a++)
                mois.vivants += suivants[indiceType(g, m, a)];
        }
    effectifs.swap(suivants);
    return mois;
}

// For one rabbit of each type alive now, the chance that its living line is
// empty k months later, and that it is not, each on its own recursion of
// positive terms, so that both are as precise where they are small.
template <typename T>
struct Extinctions
{
    std::vector<T> vide, nonVide;
    Extinctions() : vide(NBRTYPES, T{0.0}), nonVide(NBRTYPES, T{1.0}) {}
};

// One month further back: the lines of now from those of next month (l),
// into k, then swapped into l.
template <typename C, typename T>
void reculerExtinctions(const C& c, const Litiere& litiere, Extinctions<T>& l, Extinctions<T>& k)
{
    const T qN = melangerNouveaux(c, l.vide), rN = melangerNouveaux(c, l.nonVide);
    // A month of a mature female who lived it: no litter, or one whose line
    // dies out; or the complement, a litter whose line lasts.
    const T pasDeLignee = c.sansProcreation + c.procreation * litiere.G(qN);
    const T lignee = c.procreation * litiere.complementG(qN, rN);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                const unsigned int i = indiceType(g, m, a);
                if (a + 1 == NBRAGES)
                {
                    k.vide[i] = T{1.0};
                    k.nonVide[i] = T{0.0};
                    continue;
                }
                const T s = c.survie[m][a], d = c.mort[m][a];
                if (g == 1 && femelleFeconde(m, a))
                {
                    k.vide[i] = d + s * l.vide[i + 1] * pasDeLignee;
                    k.nonVide[i] = s * (l.nonVide[i + 1] + l.vide[i + 1] * lignee);
                }
                else
                {
                    k.vide[i] = d + s * l.vide[i + 1];
                    k.nonVide[i] = s * l.nonVide[i + 1];
                }
            }
    std::swap(l, k);
}

// phi[k]: the young of both sexes a newborn of random type has in its k-th
// month, k from 1 to NBRAGES (phi[0] is 0).
template <typename C>
std::vector<NombreDe<C>> jeunesParMois(const C& c, const Litiere& litiere)
{
    using T = NombreDe<C>;
    std::vector<T> phi(NBRAGES + 1, T{0.0});
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        T survivant = c.maturite[m];
        for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
        {
            survivant = survivant * c.survie[m][a];
            if (femelleFeconde(m, a))
                phi[a + 1] = phi[a + 1] + survivant;
        }
    }
    const T jeunesParMere = c.femelle * c.procreation * litiere.petitsMoyens;
    for (unsigned int k = 1; k <= NBRAGES; k++)
        phi[k] = phi[k] * jeunesParMere;
    return phi;
}

// y, the root of sum phi[k] y^k = 1 (Euler-Lotka, phi[0] unused), lambda
// being 1 / y: a polynomial of positive coefficients, increasing in y, where
// a small lambda only makes y large (and y^180 at worst infinite, still
// above 1).
inline double racineEulerLotka(const std::vector<double>& phi)
{
    std::vector<double> coefficients((phi.size() - 1 + 3) / 4 * 4, 0.0);
    for (std::size_t k = 1; k < phi.size(); k++)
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
} // namespace

#endif
