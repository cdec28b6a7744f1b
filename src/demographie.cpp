#include "demographie.h"

#include "branchement.h"
#include "decimal.h"
#include "sortes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
constexpr double SANSCHIFFRE = std::numeric_limits<double>::quiet_NaN(); // a figure there is none of

// Values held as v x 2^exposant, for products that a small lambda (a large
// y = 1 / lambda) would take past the doubles' range: scaled down by 2^-512
// whenever they pass 2^512, exactly.
struct Echelle
{
    double v;
    int exposant;
};

Echelle reduite(double v, int exposant)
{
    if (v > 0x1p512)
        return {std::ldexp(v, -512), exposant + 512};
    return {v, exposant};
}

// The values at one scale, the largest's.
std::vector<double> aUneEchelle(const std::vector<Echelle>& valeurs)
{
    int plus = std::numeric_limits<int>::min();
    for (const Echelle& e : valeurs)
        if (e.v > 0.0)
            plus = std::max(plus, e.exposant);
    std::vector<double> resultat(valeurs.size(), 0.0);
    for (std::size_t i = 0; i < valeurs.size(); i++)
        if (valeurs[i].v > 0.0)
            resultat[i] = std::ldexp(valeurs[i].v, valeurs[i].exposant - plus);
    return resultat;
}

// The stable structure, summing to 1: a newborn of each type at its chance,
// alive a months later with its chance, discounted by lambda^a.
std::vector<double> partsStables(const ProbabilitesDecisions& p, double y)
{
    std::vector<Echelle> w(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            Echelle t{chanceType(p, g, m), 0};
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                w[indiceType(g, m, a)] = t;
                t = reduite(t.v * p.survie[m][a] * y, t.exposant);
            }
        }
    std::vector<double> parts = aUneEchelle(w);
    double somme = 0.0;
    for (double x : parts)
        somme += x;
    for (double& x : parts)
        x /= somme;
    return parts;
}

// The reproductive values: lambda v(a) = s(a) (v(a + 1) + her litter's
// young, each worth a newborn's mean) for a female, backwards from 180
// months; 0 for a male, whose line has no young. Scaled so that a newborn's
// mean, at the chances of birth, is 1.
std::vector<double> valeursReproductives(const ProbabilitesDecisions& p, const Litiere& litiere, double y)
{
    std::vector<Echelle> v(NBRTYPES, Echelle{0.0, 0});
    const double jeunes = p.procreation * litiere.petitsMoyens;
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        Echelle h{0.0, 0};
        for (unsigned int a = NBRAGES; a-- > 0;)
        {
            const double apport = femelleFeconde(m, a) ? std::ldexp(jeunes, -h.exposant) : 0.0;
            h = reduite(p.survie[m][a] * y * (h.v + apport), h.exposant);
            v[indiceType(1, m, a)] = h;
        }
    }
    std::vector<double> valeurs = aUneEchelle(v);
    double nouveau = 0.0;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            nouveau += chanceType(p, g, m) * valeurs[indiceType(g, m, 0)];
    for (double& x : valeurs)
        x /= nouveau;
    return valeurs;
}

// The expected rabbits of each type after the last month.
std::vector<double> effectifsAuDernierMois(const experience_t& experience, const Lois& lois)
{
    std::vector<double> effectifs(NBRTYPES, 0.0), suivants(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            effectifs[indiceType(g, m, 0)] = experience.NBRBEBESLAPINSINITIAUX * chanceType(lois.p, g, m);
    for (int k = 1; k <= experience.NBRMOISEXPERIENECE; k++)
        if (!(projeter(lois.p, lois.litiere, effectifs, suivants).vivants > 0.0))
            break; // none left, none to come
    return effectifs;
}

// The first month the expected structure, from newborns at the chances of
// birth, is within 1 % of the stable one w in total variation; -1 if it is
// not by MOISCONVERGENCEMAX months, or when it dies out.
int moisDeConvergence(const Lois& lois, const std::vector<double>& w)
{
    std::vector<double> n(NBRTYPES, 0.0), suivants(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            n[indiceType(g, m, 0)] = chanceType(lois.p, g, m);
    for (int mois = 0; mois <= MOISCONVERGENCEMAX; mois++)
    {
        double total = 0.0;
        for (double x : n)
            total += x;
        if (!(total > 0.0))
            return -1;
        double ecart = 0.0;
        for (std::size_t i = 0; i < NBRTYPES; i++)
        {
            n[i] /= total; // kept at a total of 1, whatever lambda
            ecart += std::fabs(n[i] - w[i]);
        }
        if (ecart / 2 < 0.01)
            return mois;
        projeter(lois.p, lois.litiere, n, suivants);
    }
    return -1;
}
} // namespace

const std::vector<int>& seuilsParDefaut()
{
    static const std::vector<int> seuils = {0, 1, 2, 5, 10, 20, 50};
    return seuils;
}

std::string lireSeuils(const std::string& texte, std::vector<int>& seuils)
{
    std::vector<int> lus;
    std::size_t debut = 0;
    for (;;)
    {
        const std::size_t fin = std::min(texte.find(',', debut), texte.size());
        const std::string mot = texte.substr(debut, fin - debut);
        std::uint64_t valeur = 0;
        const char* const finMot = mot.data() + mot.size();
        const std::from_chars_result r = std::from_chars(mot.data(), finMot, valeur);
        const bool chiffres =
            !mot.empty() && std::all_of(mot.begin(), mot.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!chiffres || r.ptr != finMot)
            return "--seuils '" + texte + "': '" + mot + "' is not a whole number in decimal digits";
        if (r.ec != std::errc() || valeur > static_cast<std::uint64_t>(SEUILMAX))
            return "--seuils '" + texte + "': " + mot + " is more than " + std::to_string(SEUILMAX) +
                   ", the largest threshold whose quasi-extinction is worked out";
        if (std::find(lus.begin(), lus.end(), static_cast<int>(valeur)) != lus.end())
            return "--seuils '" + texte + "': " + mot + " is given twice";
        lus.push_back(static_cast<int>(valeur));
        if (fin == texte.size())
            break;
        debut = fin + 1;
    }
    std::sort(lus.begin(), lus.end());
    seuils = lus;
    return "";
}

std::string verifierQuasiExtinction(const experience_t& experience, const std::vector<int>& seuils)
{
    for (std::size_t i = 0; i < seuils.size(); i++)
    {
        if (seuils[i] < 0 || seuils[i] > SEUILMAX)
            return "quasi-extinction: threshold " + std::to_string(seuils[i]) + " outside 0 to " +
                   std::to_string(SEUILMAX);
        if (i > 0 && seuils[i] <= seuils[i - 1])
            return "quasi-extinction: the thresholds must increase";
    }
    if (experience.NBRMOISEXPERIENECE > MOISQUASIEXTINCTIONMAX)
        return "--sortie quasiextinction: NBRMOISEXPERIENECE = " + std::to_string(experience.NBRMOISEXPERIENECE) +
               " is more than " + std::to_string(MOISQUASIEXTINCTIONMAX) +
               ", the last month whose quasi-extinction is worked out";
    return "";
}

double travailQuasiExtinction(const experience_t& experience, int seuil)
{
    const double mois = experience.NBRMOISEXPERIENECE;
    return mois * std::min(mois, LITIEREMAX + 1.0) * (seuil + 1.0) * (seuil + 1.0);
}

std::vector<structure_t> structureParType(const experience_t& experience)
{
    const Lois lois(experience);
    const double lambda = croissance(experience).lambda;
    const bool stable = lambda > 0.0;
    const std::vector<double> parts = stable ? partsStables(lois.p, 1.0 / lambda) : std::vector<double>();
    const std::vector<double> valeurs =
        stable ? valeursReproductives(lois.p, lois.litiere, 1.0 / lambda) : std::vector<double>();
    const std::vector<double> effectifs = effectifsAuDernierMois(experience, lois);
    std::vector<structure_t> lignes;
    for (unsigned int g = 2; g-- > 0;)
        for (unsigned int a = 0; a < NBRAGES; a++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
            {
                const unsigned int i = indiceType(g, m, a);
                lignes.push_back({static_cast<int>(g), static_cast<int>(a), static_cast<int>(AGEMATURITEMIN + m),
                                  stable ? parts[i] : SANSCHIFFRE, stable ? valeurs[i] : SANSCHIFFRE, effectifs[i]});
            }
    return lignes;
}

// g++ 12 recognises a complex product in the vectoriser and makes it a
// fused multiply-add and subtract (vfmaddsub) even under -ffp-contract=off,
// which changes its rounding: none of that here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")
#endif

namespace
{
// Complex numbers with their own arithmetic: std::complex's division and
// modulus may take the mathematical library's hypot, or another algorithm
// on each compiler.
struct Complexe
{
    double re, im;
};

Complexe operator+(Complexe a, Complexe b)
{
    return {a.re + b.re, a.im + b.im};
}
Complexe operator-(Complexe a, Complexe b)
{
    return {a.re - b.re, a.im - b.im};
}
Complexe operator*(Complexe a, Complexe b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// Smith's division, which overflows only where the quotient does.
Complexe operator/(Complexe a, Complexe b)
{
    if (std::fabs(b.re) >= std::fabs(b.im))
    {
        const double r = b.im / b.re, d = b.re + b.im * r;
        return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
    }
    const double r = b.re / b.im, d = b.re * r + b.im;
    return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}
double module(Complexe a)
{
    const double plus = std::max(std::fabs(a.re), std::fabs(a.im));
    if (plus == 0.0 || !(plus < std::numeric_limits<double>::infinity()))
        return plus;
    const double re = a.re / plus, im = a.im / plus;
    return plus * std::sqrt(re * re + im * im);
}

// e^(i t) for |t| <= 2 pi, by its series: no sin or cos of the library.
Complexe exponentielleImaginaire(double t)
{
    Complexe somme{0.0, 0.0}, terme{1.0, 0.0};
    for (int k = 1; k <= 60; k++)
    {
        somme = somme + terme;
        terme = terme * Complexe{0.0, t / k};
    }
    return somme;
}

// P(z) and P'(z) for P of coefficients c, highest power first.
void evaluer(const std::vector<double>& c, Complexe z, Complexe& p, Complexe& derivee)
{
    p = {c[0], 0.0};
    derivee = {0.0, 0.0};
    for (std::size_t i = 1; i < c.size(); i++)
    {
        derivee = derivee * z + p;
        p = p * z + Complexe{c[i], 0.0};
    }
}

// One sweep of Aberth's method over every root, each moved in turn by
// Newton's correction for P over the product of its distances to the
// others; returns the largest move relative to its root.
double balayageAberth(const std::vector<double>& c, std::vector<Complexe>& z)
{
    double plus = 0.0;
    for (std::size_t j = 0; j < z.size(); j++)
    {
        Complexe p, derivee;
        evaluer(c, z[j], p, derivee);
        if (p.re == 0.0 && p.im == 0.0)
            continue;
        const Complexe newton = p / derivee;
        Complexe repulsion{0.0, 0.0};
        for (std::size_t k = 0; k < z.size(); k++)
            if (k != j)
                repulsion = repulsion + Complexe{1.0, 0.0} / (z[j] - z[k]);
        const Complexe pas = newton / (Complexe{1.0, 0.0} - newton * repulsion);
        if (!(module(pas) < std::numeric_limits<double>::infinity()))
            continue;
        z[j] = z[j] - pas;
        plus = std::max(plus, module(pas) / std::max(module(z[j]), 1e-300));
    }
    return plus;
}

// The roots u of u^n - sum a[k] u^(n-k), a[k] = phi[k] / lambda^k: those of
// the renewal equation over lambda. The a[k] add up to 1 (Euler-Lotka), so
// that u = 1 is a root and no other is outside the unit circle: the powers
// of u neither overflow nor, where they underflow, count.
std::vector<Complexe> racinesReduites(const std::vector<double>& phi, std::size_t n, double y)
{
    std::vector<double> c(n);
    c[0] = 1.0;
    Echelle puissance{1.0, 0}; // y^k
    for (std::size_t k = 1; k < n; k++)
    {
        puissance = reduite(puissance.v * y, puissance.exposant);
        c[k] = -std::ldexp(phi[k] * puissance.v, puissance.exposant);
    }
    // Starting points around the unit circle, turned off the real axis.
    const std::size_t degre = n - 1;
    const double pi = 3.14159265358979323846;
    const Complexe pas = exponentielleImaginaire(2 * pi / static_cast<double>(degre));
    std::vector<Complexe> u(degre);
    Complexe point = exponentielleImaginaire(0.4);
    for (std::size_t j = 0; j < degre; j++)
    {
        u[j] = point;
        point = point * pas;
    }
    for (int iteration = 0; iteration < 1000; iteration++)
        if (balayageAberth(c, u) < 1e-15)
            break;
    return u;
}

// n, the last month with young, plus 1.
std::size_t moisAvecJeunes(const std::vector<double>& phi)
{
    std::size_t n = phi.size();
    while (n > 1 && !(phi[n - 1] > 0.0))
        n--;
    return n;
}
} // namespace

std::vector<std::pair<double, double>> racinesRenouvellement(const std::vector<double>& phi)
{
    const std::size_t n = moisAvecJeunes(phi);
    if (n <= 1)
        return {};
    const double y = racineEulerLotka(phi);
    std::vector<std::pair<double, double>> racines;
    for (const Complexe& u : racinesReduites(phi, n, y))
        racines.emplace_back(u.re / y, u.im / y);
    return racines;
}

double rapportAmortissement(const std::vector<double>& phi)
{
    const std::size_t n = moisAvecJeunes(phi);
    if (n <= 1)
        return SANSCHIFFRE;
    const std::vector<Complexe> u = racinesReduites(phi, n, racineEulerLotka(phi));
    // lambda's is the one of largest real part, 1: every other is smaller in
    // modulus.
    std::size_t dominante = 0;
    for (std::size_t i = 1; i < u.size(); i++)
        if (u[i].re > u[dominante].re)
            dominante = i;
    double suivante = 0.0;
    for (std::size_t i = 0; i < u.size(); i++)
        if (i != dominante)
            suivante = std::max(suivante, module(u[i]));
    return suivante > 0.0 ? module(u[dominante]) / suivante : std::numeric_limits<double>::infinity();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

namespace
{
// (G(a) - G(b)) / (a - b) for a >= b, as a sum of positive terms: the
// sizes' sum of a^i b^(l - 1 - i), i below l.
double differenceG(const ProbabilitesDecisions& p, double a, double b)
{
    double somme = 0.0, s = 0.0, puissanceB = 1.0; // s = (a^l - b^l) / (a - b), puissanceB = b^l
    const std::size_t maxPetits = static_cast<std::size_t>(p.minPetits) + p.portee.size() - 1;
    for (std::size_t l = 0; l <= maxPetits; l++)
    {
        if (l >= static_cast<std::size_t>(p.minPetits))
            somme += p.portee[l - static_cast<std::size_t>(p.minPetits)] * s;
        s = a * s + puissanceB;
        puissanceB *= b;
    }
    return somme;
}

// (a^n - b^n) / (a - b) for probabilities a >= b whose complements are
// ca, cb: by the bits of n, j -> 2j: S(2j) = S(j) (a^j + b^j), j -> j + 1:
// S(j + 1) = a S(j) + b^j, every term positive, the powers held as
// theorie's.
double differencePuissances(double a, double ca, double b, double cb, long n)
{
    const DoubleDouble baseA = probabiliteDouble(a, ca), baseB = probabiliteDouble(b, cb);
    DoubleDouble puissanceA{1.0, 0.0}, puissanceB{1.0, 0.0};
    double s = 0.0;
    int bit = 62;
    while (bit >= 0 && !((static_cast<unsigned long long>(n) >> bit) & 1))
        bit--;
    for (; bit >= 0; bit--)
    {
        s = s * ((puissanceA.hi + puissanceB.hi) + (puissanceA.lo + puissanceB.lo));
        puissanceA = produit(puissanceA, puissanceA);
        puissanceB = produit(puissanceB, puissanceB);
        if ((static_cast<unsigned long long>(n) >> bit) & 1)
        {
            s = baseA.hi * s + (baseA.lo * s + puissanceB.hi);
            puissanceA = produit(puissanceA, baseA);
            puissanceB = produit(puissanceB, baseB);
        }
    }
    return s;
}

// The month's change of every type's chance of an empty line, Q_k - Q_(k-1),
// on its own recursion of positive terms, from that of the month before
// (delta), the chances two months before (avant) and the newborns' q and
// its change: a female's litter month h(q) = 1 - pi + pi G(q) changes by
// pi (G(q_(k-1)) - G(q_(k-2))).
void avancerDifferences(const Lois& lois, int k, const std::vector<double>& avant, double qUn, double qDeux,
                        double deltaQ, std::vector<double>& delta, std::vector<double>& suivant)
{
    const ProbabilitesDecisions& p = lois.p;
    const double h = p.sansProcreation + p.procreation * lois.litiere.G(qUn);
    const double deltaH = p.procreation * (deltaQ * differenceG(p, qUn, qDeux));
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a < NBRAGES; a++)
            {
                const unsigned int i = indiceType(g, m, a);
                if (k == 1)
                    suivant[i] = a + 1 == NBRAGES ? 1.0 : p.mort[m][a];
                else if (a + 1 == NBRAGES)
                    suivant[i] = 0.0;
                else if (g == 1 && femelleFeconde(m, a))
                    suivant[i] = p.survie[m][a] * (delta[i + 1] * h + avant[i + 1] * deltaH);
                else
                    suivant[i] = p.survie[m][a] * delta[i + 1];
            }
    // Below the normal doubles a change is the rounding of one, which x s
    // may keep at the same subnormal for ever: 0, so that the months after
    // are known to be 0 too.
    for (double& x : suivant)
        x = x < std::numeric_limits<double>::min() ? 0.0 : x;
    delta.swap(suivant);
}
// Whether every newborn's type has the same figure: then it is the
// newborn's, exactly, the types' shares adding up to 1 only within rounding.
bool memesNouveaux(const std::vector<double>& parType)
{
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            if (parType[indiceType(g, m, 0)] != parType[indiceType(0, 0, 0)])
                return false;
    return true;
}
} // namespace

void parcourirExtinction(const experience_t& experience, const std::function<bool(int, double)>& mois,
                         bool jusquAuDernier)
{
    const Lois lois(experience);
    const long n = experience.NBRBEBESLAPINSINITIAUX;
    if (!mois(0, n == 0 ? 1.0 : 0.0))
        return;
    Extinctions<double> extinctions, suivantes;
    std::vector<double> avant(NBRTYPES, 0.0), delta(NBRTYPES, 0.0), suivant(NBRTYPES);
    double q = 0.0, r = 1.0, qAvant = 0.0, deltaQ = 0.0; // the newborns' line, last month and the one before
    bool fini = n == 0;
    for (int k = 1; k <= experience.NBRMOISEXPERIENECE && (jusquAuDernier || !fini); k++)
    {
        double probabilite = 0.0;
        if (!fini)
        {
            avancerDifferences(lois, k, avant, q, qAvant, deltaQ, delta, suivant);
            avant = extinctions.vide;
            reculerExtinctions(lois.p, lois.litiere, extinctions, suivantes);
            const double qSuivant = melangerNouveaux(lois.p, extinctions.vide);
            const double rSuivant = melangerNouveaux(lois.p, extinctions.nonVide);
            deltaQ = memesNouveaux(delta) ? delta[indiceType(0, 0, 0)] : melangerNouveaux(lois.p, delta);
            probabilite = deltaQ * differencePuissances(qSuivant, rSuivant, q, r, n);
            probabilite = probabilite < std::numeric_limits<double>::min() ? 0.0 : probabilite;
            qAvant = q;
            q = qSuivant;
            r = rSuivant;
            // Once no line can end in a month, none can in the months after.
            fini = std::all_of(delta.begin(), delta.end(), [](double x) { return x == 0.0; });
        }
        if (!mois(k, probabilite))
            return;
    }
}

std::vector<double> extinctionParMois(const experience_t& experience)
{
    std::vector<double> probabilites;
    parcourirExtinction(experience,
                        [&probabilites](int, double p)
                        {
                            probabilites.push_back(p);
                            return true;
                        });
    return probabilites;
}

demographie_t demographie(const experience_t& experience)
{
    const Lois lois(experience);
    demographie_t d{SANSCHIFFRE, -1, false, SANSCHIFFRE, -1, -1};
    const double lambda = croissance(experience).lambda;
    if (lambda > 0.0)
    {
        d.rapportAmortissement = rapportAmortissement(jeunesParMois(lois.p, lois.litiere));
        if (experience.NBRBEBESLAPINSINITIAUX > 0)
            d.moisConvergence = moisDeConvergence(lois, partsStables(lois.p, 1.0 / lambda));
    }
    // The extinction month given extinction by the last month: its mean, from
    // the month's probabilities, then the months where their sum reaches a
    // half and nine tenths of the whole.
    double total = 0.0, moments = 0.0;
    parcourirExtinction(
        experience,
        [&](int mois, double p)
        {
            total += p;
            moments += mois * p;
            return true;
        },
        false);
    if (!(total > 0.0))
        return d;
    d.avecExtinction = true;
    d.moisExtinctionMoyen = moments / total;
    double cumul = 0.0;
    parcourirExtinction(
        experience,
        [&](int mois, double p)
        {
            cumul += p;
            if (d.moisExtinctionMedian < 0 && cumul >= 0.5 * total)
                d.moisExtinctionMedian = mois;
            if (cumul >= 0.9 * total)
            {
                d.moisExtinction90 = mois;
                return false;
            }
            return true;
        },
        false);
    return d;
}

namespace
{
// A power series truncated past z^(limite - 1), of positive coefficients, so
// that every product and sum of them keeps each coefficient's relative
// precision; a constant has one coefficient and no limit. Products are
// summed in one order, each coefficient's terms by increasing power of the
// first factor, on every target.
struct Serie
{
    std::vector<double> c;
    std::size_t limite = std::numeric_limits<std::size_t>::max();
    Serie() = default;
    explicit Serie(double x) : c(1, x) {}
    double operator[](std::size_t j) const { return j < c.size() ? c[j] : 0.0; }
};

Serie operator*(const Serie& a, const Serie& b)
{
    Serie r;
    r.limite = std::min(a.limite, b.limite);
    const std::size_t taille = std::min(a.c.size() + b.c.size() - 1, r.limite);
    r.c.assign(taille, 0.0);
    double* const sortie = r.c.data();
    const double* const droite = b.c.data();
    for (std::size_t i = 0; i < std::min(a.c.size(), taille); i++)
    {
        const double x = a.c[i];
        if (x == 0.0)
            continue;
        const std::size_t fin = std::min(b.c.size(), taille - i);
        for (std::size_t j = 0; j < fin; j++)
            sortie[i + j] += x * droite[j];
    }
    return r;
}

Serie operator+(Serie a, const Serie& b)
{
    a.limite = std::min(a.limite, b.limite);
    if (a.c.size() < b.c.size())
        a.c.resize(std::min(b.c.size(), a.limite), 0.0);
    for (std::size_t j = 0; j < std::min(a.c.size(), b.c.size()); j++)
        a.c[j] = a.c[j] + b.c[j];
    return a;
}

Serie operator+(Serie a, double x)
{
    a.c[0] = a.c[0] + x;
    return a;
}

// somme += w z^decalage s, within somme's limit.
void ajouter(Serie& somme, double w, const Serie& s, std::size_t decalage)
{
    const std::size_t fin = std::min(s.c.size() + decalage, somme.limite);
    if (somme.c.size() < fin)
        somme.c.resize(fin, 0.0);
    for (std::size_t j = decalage; j < fin; j++)
        somme.c[j] += w * s.c[j - decalage];
}

// N^n, N a newborn's line, whose constant q, the chance that it is empty,
// has its complement r on its own: that constant's powers as theorie's
// (constante, exactly puissanceProbabilite(q, r, n)), the others in doubles.
Serie puissanceSerie(const Serie& N, double q, double r, long n, double& constante)
{
    DoubleDouble base0 = probabiliteDouble(q, r), resultat0{1.0, 0.0};
    Serie base = N, resultat(1.0);
    base.c[0] = base0.hi;
    for (unsigned long reste = static_cast<unsigned long>(n); reste > 0; reste >>= 1)
    {
        if (reste & 1)
        {
            resultat = resultat * base;
            resultat0 = produit(resultat0, base0);
            resultat.c[0] = resultat0.hi;
        }
        base0 = produit(base0, base0);
        if (reste > 1) // the last square serves nothing
        {
            base = base * base;
            base.c[0] = base0.hi;
        }
    }
    constante = resultat0.hi + resultat0.lo;
    return resultat;
}

// The newborns' lines, month by month, as power series truncated past the
// largest threshold: N_t(z), the generating function of the living of a
// newborn's line t months on; H_u(z) = 1 - pi + pi G(N_u), a litter's month
// of its mother with u months left after it. A female of maturity M, tested
// at ages 0 to r - 1 and dying at r (or alive at t, r = t), has a litter's
// month at each age from M on: N_t's part of her is sum over r of her
// chance times D_(t-M)(r - M), D_u(j) = H_(u-1) ... H_(u-j), so that each
// D_u, made once, serves the four maturities.
class Lignees
{
public:
    Lignees(const Lois& lois, std::size_t taille) : lois(lois), taille(taille), H(NBRAGES), attente(16 * NBRMATURITES)
    {
        for (unsigned int m = 0; m < NBRMATURITES; m++)
        {
            double l = 1.0;
            for (unsigned int r = 0; r < NBRAGES; r++)
            {
                survivant[m][r] = l;
                fin[m][r] = l * lois.p.mort[m][r];
                l *= lois.p.survie[m][r];
            }
            survivant[m][NBRAGES] = 0.0;
        }
    }

    // N_t, its constant theorie's q (t above 0); then H_t and the D_(t+1)
    // of the months after.
    Serie nouveau(int t, double q)
    {
        std::vector<Serie> parType;
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                parType.push_back(ligne(t, g, m));
        // The types' shares add up to 1 only within rounding: lines that are
        // all the same are the newborn's, exactly.
        Serie N = parType[0];
        if (!std::all_of(parType.begin(), parType.end(), [&N](const Serie& s) { return s.c == N.c; }))
        {
            N = Serie(0.0);
            N.limite = taille;
            for (unsigned int g = 0; g < 2; g++)
                for (unsigned int m = 0; m < NBRMATURITES; m++)
                    ajouter(N, chanceType(lois.p, g, m), parType[g * NBRMATURITES + m], 0);
        }
        if (t > 0)
            N.c[0] = q;
        const ProbabilitesDecisions& p = lois.p;
        Serie h = lois.litiere.G(N);
        for (double& x : h.c)
            x *= p.procreation;
        h.c[0] = p.sansProcreation + h.c[0];
        H[static_cast<std::size_t>(t) % NBRAGES] = h;
        return N;
    }

    // Every D_u(j) for u = t + 1, into the lines of the females it serves,
    // at horizons u + M up to the last month.
    void preparer(int t, int dernier)
    {
        const unsigned int u = static_cast<unsigned int>(t) + 1;
        if (static_cast<long long>(u) + AGEMATURITEMIN > dernier)
            return;
        Serie D(1.0);
        D.limite = taille;
        for (unsigned int j = 0; j <= std::min(u, LITIEREMAX); j++)
        {
            if (j > 0)
                D = D * H[(u - j) % NBRAGES];
            for (unsigned int m = 0; m < NBRMATURITES; m++)
            {
                const unsigned int M = AGEMATURITEMIN + m;
                if (static_cast<long long>(u) + M > dernier || M + j > AGESANSSURVIVANT)
                    continue;
                Serie& somme = enAttente(u + M, m);
                if (j == 0)
                {
                    somme = Serie(0.0);
                    somme.limite = taille;
                    for (unsigned int r = 0; r < M; r++)
                        somme.c[0] += fin[m][r];
                }
                if (j < u)
                    ajouter(somme, fin[m][M + j], D, 0);
                else
                    ajouter(somme, survivant[m][u + M], D, 1);
            }
        }
    }

private:
    // A newborn of sex g and maturity m, t months on.
    Serie ligne(int t, unsigned int g, unsigned int m)
    {
        const unsigned int M = AGEMATURITEMIN + m;
        if (g == 1 && t > static_cast<int>(M))
            return enAttente(static_cast<unsigned int>(t), m);
        Serie s(0.0);
        s.limite = taille;
        for (int r = 0; r < t && r < static_cast<int>(NBRAGES); r++)
            s.c[0] += fin[m][r];
        ajouter(s, survivant[m][std::min<unsigned int>(static_cast<unsigned int>(t), NBRAGES)], Serie(1.0), 1);
        return s;
    }

    Serie& enAttente(unsigned int horizon, unsigned int m) { return attente[(horizon % 16) * NBRMATURITES + m]; }

    const Lois& lois;
    const std::size_t taille;
    double survivant[NBRMATURITES][NBRAGES + 1]; // alive after r tests
    double fin[NBRMATURITES][NBRAGES];           // dying at the test of age r
    std::vector<Serie> H;                        // the last NBRAGES months'
    std::vector<Serie> attente;                  // females' lines at the horizons ahead
};
} // namespace

namespace
{
// The most rabbits a newborn's line can count t months on, month after
// month: where a threshold is at least that many for every initial newborn,
// the living are surely at most it, and the chance is 1 exactly, not a sum
// over shares of newborns that add up to 1 only within rounding.
class Plafonds
{
public:
    explicit Plafonds(const ProbabilitesDecisions& p) : p(p), plafonds(NBRTYPES, 1.0), suivants(NBRTYPES)
    {
        for (std::size_t j = p.portee.size(); j-- > 0 && plusGrande == 0.0;)
            if (p.portee[j] > 0.0)
                plusGrande = p.minPetits + static_cast<double>(j);
    }

    // The newborn's, t months on, after avancer() t times.
    double nouveau() const
    {
        double plus = 0.0;
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                if (chanceType(p, g, m) > 0.0)
                    plus = std::max(plus, plafonds[indiceType(g, m, 0)]);
        return plus;
    }

    void avancer()
    {
        const double portee = plusGrande * nouveau();
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                for (unsigned int a = 0; a < NBRAGES; a++)
                {
                    const unsigned int i = indiceType(g, m, a);
                    const bool vit = a + 1 < NBRAGES && p.survie[m][a] > 0.0;
                    const bool litiere = g == 1 && femelleFeconde(m, a);
                    suivants[i] = vit ? plafonds[i + 1] + (litiere ? portee : 0.0) : 0.0;
                }
        plafonds.swap(suivants);
    }

private:
    const ProbabilitesDecisions& p;
    double plusGrande = 0.0; // the largest litter that can be
    std::vector<double> plafonds, suivants;
};
} // namespace

void parcourirQuasiExtinction(const experience_t& experience, const std::vector<int>& seuils,
                              const std::function<bool(int, const std::vector<double>&)>& mois)
{
    const Lois lois(experience);
    const std::size_t taille = static_cast<std::size_t>(seuils.empty() ? 0 : seuils.back()) + 1;
    Lignees lignees(lois, taille);
    Plafonds plafonds(lois.p);
    Extinctions<double> extinctions, suivantes;
    std::vector<double> probabilites(seuils.size());
    for (int t = 0; t <= experience.NBRMOISEXPERIENECE; t++)
    {
        if (t > 0)
        {
            reculerExtinctions(lois.p, lois.litiere, extinctions, suivantes);
            plafonds.avancer();
        }
        const double plafond = experience.NBRBEBESLAPINSINITIAUX * plafonds.nouveau();
        const double q = t > 0 ? melangerNouveaux(lois.p, extinctions.vide) : 0.0;
        const double r = t > 0 ? melangerNouveaux(lois.p, extinctions.nonVide) : 1.0;
        const Serie N = lignees.nouveau(t, q);
        double cumul = 0.0;
        const Serie population = puissanceSerie(N, q, r, experience.NBRBEBESLAPINSINITIAUX, cumul);
        std::size_t j = 1;
        for (std::size_t i = 0; i < seuils.size(); i++)
        {
            for (; j <= static_cast<std::size_t>(seuils[i]); j++)
                cumul += population[j];
            probabilites[i] = seuils[i] >= plafond ? 1.0 : std::min(cumul, 1.0);
        }
        if (!mois(t, probabilites))
            return;
        lignees.preparer(t, experience.NBRMOISEXPERIENECE);
    }
}

namespace
{
std::string champ(double x)
{
    return std::isnan(x) ? std::string() : doubleVersDecimal(x);
}

std::string champ(int mois)
{
    return mois < 0 ? std::string() : std::to_string(mois);
}
} // namespace

void ecrireCroissance(std::ostream& sortie, const experience_t& experience)
{
    const croissance_t c = croissance(experience);
    const demographie_t d = demographie(experience);
    constexpr const char* entete = colonnesDe("croissance");
    sortie << entete << '\n';
    sortie << doubleVersDecimal(c.lambda) << ',' << doubleVersDecimal(c.R0) << ','
           << (c.avecTempsGeneration ? doubleVersDecimal(c.tempsGeneration) : "") << ','
           << doubleVersDecimal(c.probabiliteExtinctionUltime) << ',' << champ(d.rapportAmortissement) << ','
           << champ(d.moisConvergence) << ',' << (d.avecExtinction ? doubleVersDecimal(d.moisExtinctionMoyen) : "")
           << ',' << champ(d.moisExtinctionMedian) << ',' << champ(d.moisExtinction90) << '\n';
}

void ecrireStructure(std::ostream& sortie, const experience_t& experience)
{
    constexpr const char* entete = colonnesDe("structure");
    sortie << entete << '\n';
    for (const structure_t& s : structureParType(experience))
        sortie << (s.sexe == 1 ? "femelle" : "male") << ',' << s.age << ',' << s.maturite << ',' << champ(s.partStable)
               << ',' << champ(s.valeurReproductive) << ',' << doubleVersDecimal(s.effectifAttendu) << '\n';
}

void ecrireQuasiExtinction(std::ostream& sortie, const experience_t& experience, const std::vector<int>& seuils)
{
    constexpr const char* entete = colonnesDe("quasiextinction");
    sortie << entete << '\n';
    parcourirQuasiExtinction(experience, seuils,
                             [&](int mois, const std::vector<double>& probabilites)
                             {
                                 for (std::size_t i = 0; i < seuils.size(); i++)
                                     sortie << mois << ',' << seuils[i] << ',' << doubleVersDecimal(probabilites[i])
                                            << '\n';
                                 return static_cast<bool>(sortie);
                             });
}

void ecrireExtinction(std::ostream& sortie, const experience_t& experience)
{
    constexpr const char* entete = colonnesDe("extinction");
    sortie << entete << '\n';
    parcourirExtinction(experience,
                        [&sortie](int mois, double p)
                        {
                            sortie << mois << ',' << doubleVersDecimal(p) << '\n';
                            return static_cast<bool>(sortie);
                        });
}
