// The life table's figures against answers found another way: the stable
// structure and the reproductive values against the projection matrix's
// eigenvectors by power iteration and against the expected counts at a long
// horizon; the damping ratio against polynomials whose roots are known and
// against the decay of the structure's distance to the stable one;
// quasi-extinction against a plain recursion on every type's truncated
// generating function in long double, against theorie's extinction at 0,
// and, with the extinction month, against the program's own replications.
#include "demographie.h"

#include "experiences.h"
#include "mersenneTwister.h"
#include "sensibilite.h"
#include "simulation.h"
#include "theorie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The configured experiment; other rates in every band; large litters,
// few females; rare litters, lambda below 1.
const char* const EXPERIENCES[] = {
    "",
    ("NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.03 IMMATURE=0.9 MATURE=0.97 ONZIEMEANNEE=0.99 DOUXIEMEANNEE=0.8 "
     "TREIZIEMEANNEE=0.9 QUATORZIEMEANNEE=0.5 QUINZIEMEANNEE=0.95 CINQMOIS=0.3 SIXMOISOUMOINS=0.4 SEPTMOISOUMOINS=0.9"),
    "NBRMOISEXPERIENECE=60 MINPETITS=0 MAXPETITS=130 PROBAPROCREATION=0.02 PROBASEXEFEMININ=0.3",
    "NBRMOISEXPERIENECE=120 PROBAPROCREATION=0.04",
};

// The error as a share of the expected value, with the subtraction made in long double. If obtenu
// is NaN the result is NaN, and the EXPECT_LE around it fails as it should.
double relative(double obtenu, long double attendu)
{
    // Near 0 a share means nothing, and an expected value of exactly 0 would divide by zero, so
    // the plain difference is returned instead.
    if (std::fabs(attendu) < 1e-290L)
        return static_cast<double>(std::fabs(obtenu - attendu));
    return static_cast<double>(std::fabs((obtenu - attendu) / attendu));
}

// A newborn's chance of each type, g x NBRMATURITES + m.
std::vector<long double> chancesDesNouveaux(const experience_t& e)
{
    // Males (g = 0) fill the first NBRMATURITES places and females the rest. Callers pair c[g *
    // NBRMATURITES + m] with type(g, m, 0), so the two orders must agree.
    const ProbabilitesDecisions p = probabilitesDecisions(e);
    std::vector<long double> c;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            c.push_back(static_cast<long double>(g == 1 ? p.femelle : p.male) * p.maturite[m]);
    return c;
}

// The place of a type in the vectors, which must be the numbering of the rows and columns of
// matriceProjection. The ages of one sex and maturity are adjacent, so the next place is the same
// rabbit a month older. Here m counts from AGEMATURITEMIN, and a must stay below NBRAGES or the
// index would run into the next maturity.
std::size_t type(unsigned int g, unsigned int m, unsigned int a)
{
    return (g * NBRMATURITES + m) * NBRAGES + a;
}

// The dominant eigenvalue of the projection matrix and its right and left
// eigenvectors, by power iteration in long double, each summing to 1.
struct Propre
{
    // The factor by which the last normalised step grew. The matrix and its transpose share their
    // eigenvalues, so it does not matter that the second pass overwrites the first.
    long double lambda;
    // droit is the stable share of each type. gauche is proportional to the reproductive values
    // and must be rescaled before it is compared with them.
    std::vector<long double> droit, gauche;
};

// Multiplies a vector of ones by the matrix and divides by the sum, again and again, until just
// the dominant direction is left. If the second root is 1% smaller than the first, 6000 rounds
// shrink its part by about e^-60. The experiment must have births: without them the vector would
// empty out and the division would be by 0.
Propre vecteursPropres(const experience_t& e)
{
    const std::vector<EntreeProjection> a = matriceProjection(e, "");
    Propre p{0, std::vector<long double>(NBRTYPES, 1), std::vector<long double>(NBRTYPES, 1)};
    std::vector<long double> suivant(NBRTYPES);
    // The second pass swaps row and column in the same sparse entries, which multiplies by the
    // transpose and gives the left eigenvector.
    for (int transpose = 0; transpose < 2; transpose++)
    {
        std::vector<long double>& v = transpose ? p.gauche : p.droit;
        for (int iteration = 0; iteration < 6000; iteration++)
        {
            // Entries are added up and absent pairs count as 0, so the target has to be cleared
            // before each product.
            std::fill(suivant.begin(), suivant.end(), 0.0L);
            for (const EntreeProjection& x : a)
                if (transpose)
                    suivant[x.colonne] += x.valeur.valeur * v[x.ligne];
                else
                    suivant[x.ligne] += x.valeur.valeur * v[x.colonne];
            long double norme = 0;
            for (long double y : suivant)
                norme += y;
            for (std::size_t i = 0; i < NBRTYPES; i++)
                v[i] = suivant[i] / norme;
            p.lambda = norme;
        }
    }
    return p;
}

// Checks lambda, the stable shares and the reproductive values of the library against power
// iteration, which uses nothing but the matrix's entries.
TEST(Demographie, StructureEtValeursReproductivesCommeLesVecteursPropres)
{
    for (const char* constantes : EXPERIENCES)
    {
        const experience_t e = experienceDe(constantes);
        const Propre propre = vecteursPropres(e);
        EXPECT_LE(relative(croissance(e).lambda, propre.lambda), 1e-12) << constantes;
        // The reproductive values scaled so that a newborn's mean is 1.
        const std::vector<long double> c = chancesDesNouveaux(e);
        // An eigenvector is known up to a factor. This is the mean of the left one over newborns,
        // weighted by their chances of birth, and dividing by it puts both sides on one scale.
        long double nouveau = 0;
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                nouveau += c[g * NBRMATURITES + m] * propre.gauche[type(g, m, 0)];
        const std::vector<structure_t> lignes = structureParType(e);
        ASSERT_EQ(NBRTYPES, lignes.size());
        double parts = 0.0;
        for (const structure_t& s : lignes)
        {
            // The row is placed by its own fields and not by its position, as structureParType
            // need not follow the order of type(). The maturity is given there in months, hence
            // the subtraction.
            const std::size_t i =
                type(static_cast<unsigned int>(s.sexe), static_cast<unsigned int>(s.maturite) - AGEMATURITEMIN,
                     static_cast<unsigned int>(s.age));
            const std::string contexte = std::string(constantes) + ", type " + std::to_string(i);
            EXPECT_LE(relative(s.partStable, propre.droit[i]), 1e-9) << contexte;
            EXPECT_LE(relative(s.valeurReproductive, propre.gauche[i] / nouveau), 1e-9) << contexte;
            // No entry leads from a male to a birth, so his value has to be 0 exactly and not
            // merely within a tolerance.
            if (s.sexe == 0)
            {
                EXPECT_EQ(0.0, s.valeurReproductive) << contexte;
            }
            parts += s.partStable;
        }
        // With the comparison row by row, this catches a type that is missing or listed twice.
        EXPECT_NEAR(1.0, parts, 1e-13) << constantes;
    }
}

// After enough months the expected counts are proportional to the stable structure whatever the
// start, so the two columns of structureParType can check each other.
TEST(Demographie, StructureCommeLesEffectifsAuLongCours)
{
    for (const char* constantes :
         {"NBRMOISEXPERIENECE=2000", "NBRMOISEXPERIENECE=3000 PROBAPROCREATION=0.05 NBRBEBESLAPINSINITIAUX=3",
          "NBRMOISEXPERIENECE=1000 PROBAPROCREATION=1 MINPETITS=0 MAXPETITS=130"})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<structure_t> lignes = structureParType(e);
        long double total = 0;
        for (const structure_t& s : lignes)
            total += s.effectifAttendu;
        // The expected counts are those of the last month, so their sum has to match the living
        // that theorieMois expects at its end.
        EXPECT_LE(relative(static_cast<double>(total), theorieMois(e).back().vivants), 1e-12) << constantes;
        // Types with a stable share of 1e-12 or less are left out of the relative comparison.
        for (const structure_t& s : lignes)
            if (s.partStable > 1e-12)
            {
                EXPECT_LE(relative(s.partStable, s.effectifAttendu / total), 1e-9)
                    << constantes << ", " << s.sexe << " " << s.age << " " << s.maturite;
            }
    }
    // Without young, no stable structure; the expected counts still.
    const std::vector<structure_t> sansPetits = structureParType(experienceDe("MINPETITS=0 MAXPETITS=0"));
    // Without births there is no growth rate to settle to, and the two figures come back as NaN.
    // NaN equals nothing, itself included, so isnan is the way to test for it.
    EXPECT_TRUE(std::isnan(sansPetits[0].partStable));
    EXPECT_TRUE(std::isnan(sansPetits[0].valeurReproductive));
}

// phi[k], the young a newborn has in its k-th month, from the projection
// matrix's entries: the chance to reach age k - 1 as a fertile female, times
// the young of her month.
std::vector<double> jeunesDe(const experience_t& e)
{
    // Follows one average newborn through the matrix month by month and reads off the births each
    // month.
    const std::vector<EntreeProjection> a = matriceProjection(e, "");
    const std::vector<long double> c = chancesDesNouveaux(e);
    std::vector<long double> n(NBRTYPES, 0), suivant(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            n[type(g, m, 0)] = c[g * NBRMATURITES + m];
    // phi is indexed by month from 1, and phi[0] stays 0. The root functions below are given
    // vectors of this shape.
    std::vector<double> phi(NBRAGES + 1, 0.0);
    for (unsigned int k = 1; k <= NBRAGES; k++)
    {
        std::fill(suivant.begin(), suivant.end(), 0.0L);
        for (const EntreeProjection& x : a)
            suivant[x.ligne] += x.valeur.valeur * n[x.colonne];
        // A survivor is at least one month old after the step, so what arrives at age 0 is births
        // and nothing else.
        long double nes = 0;
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                nes += suivant[type(g, m, 0)];
        phi[k] = static_cast<double>(nes);
        // The births have been counted, and leaving them in would add grandchildren to later
        // months. For a newborn who has 2 young in her first month and then dies, phi[2] would
        // come out as 4 instead of 0.
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                suivant[type(g, m, 0)] = 0; // their own young come later
        n.swap(suivant);
    }
    return phi;
}

// The vector stands for the polynomial z^n - phi[1] z^(n-1) - ... - phi[n], where n is the last
// month with young.
struct CasRacines
{
    std::vector<double> phi;
    // The dominant root divided by the largest modulus among the others; infinite if there is no
    // other root.
    double rapport;
};

// Checks the ratio where the roots can be written down. For {0, 0.6, 0.16} they are 0.8 and -0.2,
// so the ratio is 4. The roots themselves are then put back into their polynomials.
TEST(Demographie, RapportAmortissementDesRacinesConnues)
{
    // z^2 - z/2 - 1/2 = (z - 1)(z + 1/2); z^2 - 1; (z - 0.8)(z + 0.2);
    // z^3 - z^2/2 - 1/2 = (z - 1)(z^2 + z/2 + 1/2), a pair of modulus
    // sqrt(1/2); one root alone, none after it.
    const CasRacines cas[] = {
        {{0, 0.5, 0.5}, 2.0},
        {{0, 0, 1}, 1.0},
        {{0, 0.6, 0.16}, 4.0},
        {{0, 0.5, 0, 0.5}, std::sqrt(2.0)},
        {{0, 2}, std::numeric_limits<double>::infinity()},
    };
    for (const CasRacines& c : cas)
    {
        // Infinity minus infinity is NaN, which EXPECT_NEAR would reject, so the infinite case is
        // compared for equality.
        if (std::isinf(c.rapport))
            EXPECT_EQ(c.rapport, rapportAmortissement(c.phi));
        else
            EXPECT_NEAR(c.rapport, rapportAmortissement(c.phi), 1e-12 * c.rapport) << c.phi.size();
    }
    // Every root found is one, P(z) within rounding of 0, for those and for
    // experiments' young by month, lambda from 1e-10 to 3.5; as many as the
    // degree.
    std::vector<std::vector<double>> polynomes;
    for (const CasRacines& c : cas)
        polynomes.push_back(c.phi);
    // Zeros at both ends: the last two entries must not raise the degree, which is 7 and not 9.
    polynomes.push_back({0, 0, 0, 0, 0, 0, 0.3, 0.2, 0, 0});
    for (const char* constantes :
         {"", "PROBAPROCREATION=1 IMMATURE=1 MATURE=1", "MINPETITS=100000 MAXPETITS=100000", "MATURE=0 IMMATURE=0"})
        polynomes.push_back(jeunesDe(experienceDe(constantes)));
    for (const std::vector<double>& phi : polynomes)
    {
        // Cuts trailing zeros, so that n - 1 is the degree. phi must have a positive entry, or
        // this would step off the front of the vector.
        std::size_t n = phi.size();
        while (!(phi[n - 1] > 0))
            n--;
        const std::vector<std::pair<double, double>> racines = racinesRenouvellement(phi);
        // Holds the number of roots to the degree, so a conjugate pair has to appear as two
        // entries.
        EXPECT_EQ(n - 1, racines.size());
        for (const auto& r : racines)
        {
            // z^n - sum phi[k] z^(n-k) by Horner, beside the sum of its
            // terms' moduli.
            long double re = 1, im = 0, echelle = 1;
            // The modulus of the root, used to add up the sizes of the terms while the polynomial
            // itself is evaluated.
            const long double rayon = std::hypot(static_cast<long double>(r.first), r.second);
            for (std::size_t k = 1; k < n; k++)
            {
                // One complex multiplication by the root, then the real coefficient. The new real
                // part waits in x because the imaginary part on the next line still needs the old
                // one.
                const long double x = re * r.first - im * r.second - phi[k];
                im = re * r.second + im * r.first;
                re = x;
                echelle = echelle * rayon + phi[k];
            }
            // The terms cancel, so the error to allow grows with their sizes and not with the
            // result. For {0, 0.5, 0.5} at z = 1, re goes 1, 0.5, 0 while echelle goes 1, 1.5, 2,
            // and the bound is 2e-13.
            EXPECT_LE(std::hypot(re, im), 1e-13L * echelle) << n << ": " << r.first << " " << r.second;
        }
    }
}

// The expected structure from newborns at the chances of birth, month after
// month, by the projection matrix in long double: its total-variation
// distance to the stable one.
std::vector<long double> distancesALaStable(const experience_t& e, int mois)
{
    const std::vector<EntreeProjection> a = matriceProjection(e, "");
    const Propre propre = vecteursPropres(e);
    const std::vector<long double> c = chancesDesNouveaux(e);
    std::vector<long double> n(NBRTYPES, 0), suivant(NBRTYPES);
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            n[type(g, m, 0)] = c[g * NBRMATURITES + m];
    std::vector<long double> distances;
    // Month 0 is included, so the result has mois + 1 entries and its index is the month.
    for (int t = 0; t <= mois; t++)
    {
        long double total = 0, ecart = 0;
        for (long double x : n)
            total += x;
        // Half the sum of the absolute differences between the two sets of shares: 0 when they
        // agree, 1 when they have no type in common.
        for (std::size_t i = 0; i < NBRTYPES; i++)
            ecart += std::fabs(n[i] / total - propre.droit[i]);
        distances.push_back(ecart / 2);
        std::fill(suivant.begin(), suivant.end(), 0.0L);
        // Dividing by the total keeps the numbers from growing or vanishing over hundreds of
        // months. The step is linear, so the shares come out the same.
        for (const EntreeProjection& x : a)
            suivant[x.ligne] += x.valeur.valeur * n[x.colonne] / total;
        n.swap(suivant);
    }
    return distances;
}

// Checks two figures of demographie against the simulated approach to the stable structure: the
// first month closer than 0.01, and the monthly rate at which the distance shrinks.
TEST(Demographie, ConvergenceAuRythmeDuRapportAmortissement)
{
    for (const char* constantes :
         {EXPERIENCES[0], EXPERIENCES[1], EXPERIENCES[2], "MINPETITS=100000 MAXPETITS=100000 PROBASEXEFEMININ=0.2"})
    {
        const experience_t e = experienceDe(constantes);
        const demographie_t d = demographie(e);
        const std::vector<long double> distances = distancesALaStable(e, 400);
        const auto premier = std::find_if(distances.begin(), distances.end(), [](long double x) { return x < 0.01L; });
        // Without such a month the position would be the end of the vector, and the month compared
        // next would mean nothing.
        ASSERT_NE(distances.end(), premier) << constantes;
        EXPECT_EQ(premier - distances.begin(), d.moisConvergence) << constantes;
        // The distance falls as (|lambda2| / lambda)^t, its envelope over
        // windows of its oscillations.
        const auto enveloppe = [&distances](int debut)
        { return *std::max_element(distances.begin() + debut, distances.begin() + debut + 40); };
        // The two windows cover months 60 to 99 and 260 to 299; a moved window must still end
        // within the 401 distances. The 200th root turns the total fall into a monthly factor: a
        // ratio of 1.05 shrinks the distance about 17000 times between them.
        const int t1 = 60, t2 = 260;
        const double rythme = std::pow(static_cast<double>(enveloppe(t1) / enveloppe(t2)), 1.0 / (t2 - t1));
        // The rate is read from maxima over windows, and the other roots still play a small part,
        // so 2% is allowed.
        EXPECT_NEAR(d.rapportAmortissement, rythme, 0.02 * d.rapportAmortissement) << constantes;
    }
}

// P(at most k alive) for k = 0 to K after each month, by the plain
// recursion on every type's generating function, truncated past z^K, in
// long double: the line of a rabbit of type i k months on is z at k = 0;
// then it dies, or lives as i + 1 month older, with a litter of L young
// (each a newborn's line k - 1 months on) if a fertile female gives birth.
std::vector<std::vector<long double>> quasiExtinctionDeReference(const experience_t& e, std::size_t K)
{
    // The coefficients of z^0 to z^K: entry j is the chance of exactly j living rabbits.
    typedef std::vector<long double> S;
    // The product of two series, which gives the count of two independent groups together. Powers
    // above K are dropped without harm, since they can never feed a lower one. With K = 1, 0.5 +
    // 0.5z squared gives 0.25 + 0.5z.
    const auto fois = [K](const S& a, const S& b)
    {
        S r(K + 1, 0);
        for (std::size_t i = 0; i <= K; i++)
            for (std::size_t j = 0; i + j <= K; j++)
                r[i + j] += a[i] * b[j];
        return r;
    };
    const ProbabilitesDecisions p = probabilitesDecisions(e);
    const std::vector<long double> c = chancesDesNouveaux(e);
    S z(K + 1, 0), un(K + 1, 0);
    // With K = 0 there is no room for z, and the series of one living rabbit is all zeros: it has
    // no chance of counting as 0.
    if (K >= 1)
        z[1] = 1;
    un[0] = 1;
    std::vector<S> lignes(NBRTYPES, z);
    std::vector<std::vector<long double>> resultat;
    // At the top of turn t, lignes describes the descent of each type after t months. Turn 0
    // reports the starting population, so the result has one row more than the months simulated.
    for (int t = 0; t <= e.NBRMOISEXPERIENECE; t++)
    {
        // The line of a rabbit whose type is not yet drawn: the types at age 0, weighted by their
        // chances of birth.
        S nouveau(K + 1, 0);
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                for (std::size_t j = 0; j <= K; j++)
                    nouveau[j] += c[g * NBRMATURITES + m] * lignes[type(g, m, 0)][j];
        // The starting rabbits are independent, so their series multiply. With none, the product
        // stays at un, which is certainty of 0 alive.
        S population = un;
        for (int i = 0; i < e.NBRBEBESLAPINSINITIAUX; i++)
            population = fois(population, nouveau);
        std::vector<long double> cumuls;
        long double cumul = 0;
        // Running sums turn the chance of exactly k into the chance of at most k, the form in
        // which thresholds are reported.
        for (std::size_t k = 0; k <= K; k++)
            cumuls.push_back(cumul += population[k]);
        resultat.push_back(cumuls);
        // A litter's month: no litter, or L young.
        S portee(K + 1, 0), puissance = un;
        // At the top of each turn puissance is nouveau to the power l, so it has to be multiplied
        // for sizes below MINPETITS too, even though these add nothing. The litter chances are
        // stored from MINPETITS on, hence the shift.
        for (int l = 0; l <= e.MAXPETITS; l++)
        {
            if (l >= e.MINPETITS)
                for (std::size_t j = 0; j <= K; j++)
                    portee[j] += p.portee[static_cast<std::size_t>(l - e.MINPETITS)] * puissance[j];
            puissance = fois(puissance, nouveau);
        }
        // A month without a litter adds nobody, so its chance goes to the constant term alone.
        S litiere(K + 1, 0);
        for (std::size_t j = 0; j <= K; j++)
            litiere[j] = static_cast<long double>(p.procreation) * portee[j] + (j == 0 ? p.sansProcreation : 0.0);
        // Starting from un settles the last age, which the loop below skips: such a rabbit is
        // surely gone a month later. The loop must stop before it, as a + 1 would point to another
        // maturity.
        std::vector<S> suivantes(NBRTYPES, un);
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                for (unsigned int a = 0; a + 1 < NBRAGES; a++)
                {
                    // A female is fertile from age AGEMATURITEMIN + m. The litter multiplies her
                    // own future inside the surviving branch, so a mother who dies that month
                    // leaves none.
                    const S vie = g == 1 && a >= AGEMATURITEMIN + m ? fois(lignes[type(g, m, a + 1)], litiere)
                                                                    : lignes[type(g, m, a + 1)];
                    S& l = suivantes[type(g, m, a)];
                    // Death puts its chance on 0 alive. With survival 0.9, no litter and one month
                    // left, the line is 0.1 + 0.9z.
                    for (std::size_t j = 0; j <= K; j++)
                        l[j] = static_cast<long double>(p.survie[m][a]) * vie[j] + (j == 0 ? p.mort[m][a] : 0.0);
                }
        lignes.swap(suivantes);
    }
    return resultat;
}

// Collects the walk over the months into a table indexed by month, then by the place of the
// threshold in seuils. The month passed to the callback is ignored, so the table relies on the
// calls coming in order from month 0; returning true lets the walk continue.
std::vector<std::vector<double>> quasiExtinction(const experience_t& e, const std::vector<int>& seuils)
{
    std::vector<std::vector<double>> resultat;
    parcourirQuasiExtinction(e, seuils,
                             [&resultat](int, const std::vector<double>& p)
                             {
                                 resultat.push_back(p);
                                 return true;
                             });
    return resultat;
}

// Compares the library with the plain recursion for every month and threshold. The run of 190
// months goes past the greatest age, so the starting rabbits are certainly dead by its end.
TEST(Demographie, QuasiExtinctionCommeLaRecurrenceDeChaqueType)
{
    // The thresholds are 0 to K in order, so a threshold is also its own column in both tables.
    // Changing one means changing the other.
    const int K = 8;
    const std::vector<int> seuils = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const char* constantes :
         {"NBRMOISEXPERIENECE=60",
          "NBRMOISEXPERIENECE=40 MINPETITS=0 MAXPETITS=9 PROBASEXEFEMININ=0.7 NBRBEBESLAPINSINITIAUX=2",
          "NBRMOISEXPERIENECE=190 PROBAPROCREATION=0.02 NBRBEBESLAPINSINITIAUX=3",
          "NBRMOISEXPERIENECE=30 PROBAPROCREATION=1 MINPETITS=1 MAXPETITS=2 NBRBEBESLAPINSINITIAUX=1"})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<std::vector<long double>> attendu = quasiExtinctionDeReference(e, K);
        const std::vector<std::vector<double>> obtenu = quasiExtinction(e, seuils);
        ASSERT_EQ(attendu.size(), obtenu.size()) << constantes;
        for (std::size_t t = 0; t < obtenu.size(); t++)
            for (int k = 0; k <= K; k++)
                EXPECT_LE(relative(obtenu[t][static_cast<std::size_t>(k)], attendu[t][static_cast<std::size_t>(k)]),
                          1e-11)
                    << constantes << ", month " << t << ", threshold " << k;
    }
}

// At most 0 alive is extinction, so the first column must repeat theorie's figure. The starting
// populations go from none to 2000000000.
TEST(Demographie, QuasiExtinctionAZeroLExtinctionDeTheorie)
{
    for (const char* constantes : {"NBRMOISEXPERIENECE=240", "NBRMOISEXPERIENECE=100 NBRBEBESLAPINSINITIAUX=1000",
                                   "NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.05 NBRBEBESLAPINSINITIAUX=100000",
                                   "NBRMOISEXPERIENECE=190 PROBAPROCREATION=0 NBRBEBESLAPINSINITIAUX=2000000000",
                                   "NBRMOISEXPERIENECE=12 NBRBEBESLAPINSINITIAUX=0"})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<moisTheorique_t> theorie = theorieMois(e);
        const std::vector<std::vector<double>> q = quasiExtinction(e, {0, 3});
        ASSERT_EQ(theorie.size(), q.size());
        for (std::size_t t = 0; t < q.size(); t++)
        {
            // Compared without a tolerance: both computations must give the same double.
            EXPECT_EQ(theorie[t].probabiliteExtinction, q[t][0]) << constantes << ", month " << t;
            // At most 0 is a case of at most 3, so the chance cannot fall as the threshold rises.
            EXPECT_LE(q[t][0], q[t][1]) << constantes << ", month " << t;
        }
    }
}

// Where the number alive is certain, the chances have to be exactly 0 or 1, without a trace of
// rounding. With 7 surely alive, at most 6 has chance 0 and at most 7 has chance 1.
TEST(Demographie, QuasiExtinctionExacteOuLeModeleLaFaitExacte)
{
    // No rabbit matures before 5 months: with IMMATURE=1, the 7 newborns
    // are all there, surely, for 5 months; with every band at 1 and litters
    // of 0, for 180 months, and all die in the 181st.
    const std::string bandes = "MINPETITS=0 MAXPETITS=0 IMMATURE=1 MATURE=1 ONZIEMEANNEE=1 DOUXIEMEANNEE=1 "
                               "TREIZIEMEANNEE=1 QUATORZIEMEANNEE=1 QUINZIEMEANNEE=1 PROBASEXEFEMININ=0.3 CINQMOIS=0.1";
    // The second and third rows are one experiment seen before and after the month in which all
    // die.
    const struct
    {
        std::string constantes;
        std::vector<int> mois;
        std::vector<double> attendu; // at 0, 6, 7, 50
    } cas[] = {
        {"NBRMOISEXPERIENECE=8 IMMATURE=1 PROBASEXEFEMININ=0.3", {0, 1, 2, 5}, {0, 0, 1, 1}},
        {"NBRMOISEXPERIENECE=183 " + bandes, {0, 1, 100, 180}, {0, 0, 1, 1}},
        {"NBRMOISEXPERIENECE=183 " + bandes, {181, 182, 183}, {1, 1, 1, 1}},
        {"NBRMOISEXPERIENECE=3 NBRBEBESLAPINSINITIAUX=0", {0, 1, 3}, {1, 1, 1, 1}},
    };
    for (const auto& c : cas)
    {
        const std::vector<std::vector<double>> q = quasiExtinction(experienceDe(c.constantes), {0, 6, 7, 50});
        // at() throws on a month beyond the table instead of reading past its end.
        for (int t : c.mois)
            EXPECT_EQ(c.attendu, q.at(static_cast<std::size_t>(t))) << c.constantes << ", month " << t;
    }
}

// extinctionParMois gives the chance that the last rabbit dies in month t itself. Its sum up to t
// is therefore theorie's chance of being extinct by then.
TEST(Demographie, ExtinctionParMoisCommeTheorie)
{
    for (const char* constantes : {"NBRMOISEXPERIENECE=300", "NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.05",
                                   "NBRMOISEXPERIENECE=190 MINPETITS=0 MAXPETITS=0 NBRBEBESLAPINSINITIAUX=1000",
                                   "NBRMOISEXPERIENECE=100 NBRBEBESLAPINSINITIAUX=1"})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<moisTheorique_t> theorie = theorieMois(e);
        const std::vector<double> p = extinctionParMois(e);
        ASSERT_EQ(theorie.size(), p.size());
        long double total = 0;
        for (std::size_t t = 0; t < p.size(); t++)
        {
            EXPECT_GE(p[t], 0.0);
            total += p[t];
            // Where the month's change is not lost in theorie's rounding.
            const double difference =
                theorie[t].probabiliteExtinction - (t > 0 ? theorie[t - 1].probabiliteExtinction : 0.0);
            // Subtracting two nearly equal chances loses digits. With a change of 1e-4 of the
            // value, a rounding of about 1e-16 becomes 1e-12 of the difference, still well under
            // the tolerance of 1e-9.
            if (difference > 1e-4 * theorie[t].probabiliteExtinction)
            {
                EXPECT_LE(relative(p[t], difference), 1e-9) << constantes << ", month " << t;
            }
        }
        // The sum has no such loss, so it covers the months skipped above with a tighter bound.
        EXPECT_LE(relative(static_cast<double>(total), theorie.back().probabiliteExtinction), 1e-12) << constantes;
    }
    // All live 180 months and die together in the 181st; no rabbit at all.
    const demographie_t ensemble = demographie(experienceDe(
        "NBRMOISEXPERIENECE=185 MINPETITS=0 MAXPETITS=0 IMMATURE=1 MATURE=1 ONZIEMEANNEE=1 DOUXIEMEANNEE=1 "
        "TREIZIEMEANNEE=1 QUATORZIEMEANNEE=1 QUINZIEMEANNEE=1 PROBASEXEFEMININ=0.3 CINQMOIS=0.1"));
    // When every rabbit dies in one known month, the mean, the median and the 90% month must all
    // be that month.
    EXPECT_TRUE(ensemble.avecExtinction);
    EXPECT_EQ(181.0, ensemble.moisExtinctionMoyen);
    EXPECT_EQ(181, ensemble.moisExtinctionMedian);
    EXPECT_EQ(181, ensemble.moisExtinction90);
    const demographie_t vide = demographie(experienceDe("NBRBEBESLAPINSINITIAUX=0"));
    // With nobody at the start, extinction falls in month 0, not in the first month simulated.
    EXPECT_EQ(0.0, vide.moisExtinctionMoyen);
    EXPECT_EQ(0, vide.moisExtinctionMedian);
    // Nobody can die within these 5 months, so there is no extinction month to speak of and the
    // flag has to say so.
    EXPECT_FALSE(demographie(experienceDe("NBRMOISEXPERIENECE=5 IMMATURE=1")).avecExtinction);
}

// The program's own replications, with a fixed key: each month, the share
// of those with at most k alive within binomial bounds of the exact
// chance; the extinction month's share by each month likewise, its mean
// given extinction within a few standard errors.
TEST(Demographie, CommeLesReplicationsDuProgramme)
{
    const struct
    {
        const char* constantes;
        int replications;
    } cas[] = {
        {"NBRMOISEXPERIENECE=60", 3000},
        {"NBRMOISEXPERIENECE=100 PROBAPROCREATION=0.08 NBRBEBESLAPINSINITIAUX=3", 3000},
        {"NBRMOISEXPERIENECE=40 MINPETITS=0 MAXPETITS=9 PROBASEXEFEMININ=0.7", 2000},
    };
    const std::vector<int> seuils = seuilsParDefaut();
    // The bound is wide because so many figures are checked. The first case alone has 61 months
    // and 7 thresholds, 427 comparisons, and at 3 standard errors about one would fail by chance.
    const double K = 4.5; // standard errors
    unsigned long graine = 21;
    for (const auto& c : cas)
    {
        const experience_t e = experienceDe(c.constantes);
        const std::vector<std::vector<double>> exact = quasiExtinction(e, seuils);
        const std::vector<double> extinction = extinctionParMois(e);
        // Counts of replications by month and threshold, laid out like exact so that the same
        // indexes serve both.
        std::vector<std::vector<double>> comptes(exact.size(), std::vector<double>(seuils.size(), 0.0));
        std::vector<double> finies(exact.size(), 0.0);
        double moisFinis = 0, carresFinis = 0, nombreFinies = 0;
        // Each case restarts the generator with its own fixed key, 21, 22 and 23. It must be set
        // before the first replication, and then a run gives the same figures every time.
        unsigned long cle[1] = {graine++};
        init_by_array(cle, 1);
        // Depends on the experiment alone, so it is worked out once and shared by its
        // replications.
        const SeuilsMarche marche = seuilsMarchePour(e);
        for (int r = 0; r < c.replications; r++)
        {
            // Stays at -1 if the replication still has rabbits at the end.
            int fin = -1;
            simulerReplication(e, marche,
                               [&](const bilanMois_t& b)
                               {
                                   // The exact chance for a month includes runs that died out
                                   // earlier, so the counts rely on a report for the months after
                                   // extinction as well.
                                   for (std::size_t i = 0; i < seuils.size(); i++)
                                       comptes[b.mois][i] += b.vivants <= seuils[i] ? 1 : 0;
                                   // Keeps the first empty month; later ones, also at 0, must not
                                   // move it.
                                   if (fin < 0 && b.vivants == 0)
                                       fin = b.mois;
                               });
            if (fin >= 0)
            {
                // The extinction month, its sum and its sum of squares are gathered for extinct
                // runs alone, because the mean compared below is the mean given extinction.
                finies[static_cast<std::size_t>(fin)] += 1;
                moisFinis += fin;
                carresFinis += static_cast<double>(fin) * fin;
                nombreFinies += 1;
            }
        }
        const double n = c.replications;
        double cumulEchantillon = 0, cumulExact = 0, moyenneExacte = 0;
        for (std::size_t t = 0; t < exact.size(); t++)
        {
            for (std::size_t i = 0; i < seuils.size(); i++)
            {
                const double p = exact[t][i];
                // The standard error of a share is sqrt(p(1 - p) / n), which vanishes when p is 0
                // or 1. The extra 1 / n leaves room for one stray replication among n.
                EXPECT_LE(std::fabs(comptes[t][i] / n - p), K * std::sqrt(p * (1 - p) / n) + 1 / n)
                    << c.constantes << ", month " << t << ", threshold " << seuils[i] << ": sampled "
                    << comptes[t][i] / n << ", exact " << p;
            }
            cumulEchantillon += finies[t];
            cumulExact += extinction[t];
            moyenneExacte += static_cast<double>(t) * extinction[t];
            // The same bound for the running sums, that is, for being extinct by month t and not
            // in month t.
            EXPECT_LE(std::fabs(cumulEchantillon / n - cumulExact),
                      K * std::sqrt(cumulExact * (1 - cumulExact) / n) + 1 / n)
                << c.constantes << ", extinct by month " << t;
        }
        const demographie_t d = demographie(e);
        // Keeps the divisions below away from 0 and leaves enough extinct runs for a standard
        // error to mean something.
        ASSERT_GT(nombreFinies, 30) << c.constantes;
        const double moyenne = moisFinis / nombreFinies;
        // The mean of the squares less the square of the mean. For months 10 and 14 that is 148 -
        // 144 = 4, a deviation of 2.
        const double ecartType = std::sqrt(carresFinis / nombreFinies - moyenne * moyenne);
        EXPECT_LE(std::fabs(moyenne - d.moisExtinctionMoyen), K * ecartType / std::sqrt(nombreFinies))
            << c.constantes << ": sampled " << moyenne << ", exact " << d.moisExtinctionMoyen;
        // No sampling here: the mean is rebuilt from the monthly chances. Dividing by their sum
        // makes it conditional on extinction within the experiment.
        EXPECT_NEAR(moyenneExacte / cumulExact, d.moisExtinctionMoyen, 1e-9 * d.moisExtinctionMoyen);
        std::printf("%-70s %5d reps: extinct %.4f (exact %.4f), mean month %.3f (exact %.3f), median %d, 90%% %d\n",
                    c.constantes, c.replications, nombreFinies / n, cumulExact, moyenne, d.moisExtinctionMoyen,
                    d.moisExtinctionMedian, d.moisExtinction90);
    }
}

// One text for lireSeuils with either the thresholds it gives or a part of the message that
// refuses it.
struct CasSeuils
{
    const char* texte;
    std::vector<int> seuils; // empty: refused
    const char* message;
};

// The list comes back in increasing order whatever the order typed. One bad piece refuses the
// whole text, and so does an empty piece between commas or at the end.
TEST(Demographie, SeuilsLus)
{
    // Repeats are found by value and not by spelling, so 01 and 1 clash. The last text is 2^64,
    // which would wrap to 0 in 64 bits and be accepted; it must be refused as too large.
    const CasSeuils cas[] = {
        {"0,1,2", {0, 1, 2}, ""},
        {"50,5", {5, 50}, ""},
        {"10000", {10000}, ""},
        {"007", {7}, ""},
        {"10001", {}, "10001 is more than 10000"},
        {"", {}, "'' is not a whole number"},
        {"1,,2", {}, "'' is not a whole number"},
        {"1,", {}, "'' is not a whole number"},
        {"a", {}, "'a' is not a whole number"},
        {" 1", {}, "' 1' is not a whole number"},
        {"+1", {}, "'+1' is not a whole number"},
        {"1.5", {}, "'1.5' is not a whole number"},
        {"2,2", {}, "2 is given twice"},
        {"01,1", {}, "1 is given twice"},
        {"18446744073709551616", {}, "is more than 10000"},
    };
    for (const CasSeuils& c : cas)
    {
        // The 99 must be replaced when the text is accepted and left alone when it is refused.
        std::vector<int> seuils = {99};
        const std::string erreur = lireSeuils(c.texte, seuils);
        if (c.seuils.empty())
        {
            // The message is searched for a part, so words around it may change without breaking
            // the test.
            EXPECT_NE(std::string::npos, erreur.find(c.message)) << c.texte << ": " << erreur;
            EXPECT_EQ(std::vector<int>({99}), seuils) << c.texte;
        }
        else
        {
            EXPECT_EQ("", erreur) << c.texte;
            EXPECT_EQ(c.seuils, seuils) << c.texte;
        }
    }
    // seuilsParDefaut and verifierQuasiExtinction follow one set of limits: 20000 months and a
    // threshold of 10000 still pass, one more of either is refused, and the thresholds must be
    // strictly increasing. The sorted lists of lireSeuils meet that last condition.
    EXPECT_EQ(std::vector<int>({0, 1, 2, 5, 10, 20, 50}), seuilsParDefaut());
    EXPECT_EQ("", verifierQuasiExtinction(experienceDe("NBRMOISEXPERIENECE=20000"), {0, 10000}));
    EXPECT_NE("", verifierQuasiExtinction(experienceDe("NBRMOISEXPERIENECE=20001"), {0}));
    EXPECT_NE("", verifierQuasiExtinction(EXPERIENCECONFIGUREE, {2, 1}));
    EXPECT_NE("", verifierQuasiExtinction(EXPERIENCECONFIGUREE, {1, 1}));
    EXPECT_NE("", verifierQuasiExtinction(EXPERIENCECONFIGUREE, {10001}));
}

// Pins the written formats: header lines, column order, number of rows and the first values, which
// other programs may read by position.
TEST(Demographie, LignesEcrites)
{
    std::ostringstream structure, quasi, extinction, sansPetits;
    const experience_t e = experienceDe("NBRMOISEXPERIENECE=3");
    ecrireStructure(structure, e);
    ecrireQuasiExtinction(quasi, e, {0, 5});
    ecrireExtinction(extinction, e);
    ecrireStructure(sansPetits, experienceDe("MINPETITS=0 MAXPETITS=0"));
    std::istringstream lignes(structure.str());
    std::string ligne;
    std::getline(lignes, ligne);
    EXPECT_EQ("sexe,age,maturite,partStable,valeurReproductive,effectifAttendu", ligne);
    std::getline(lignes, ligne);
    // The rows start with newborn females maturing at 5 months, although type() numbers males
    // first.
    EXPECT_EQ(0u, ligne.find("femelle,0,5,")) << ligne;
    // Starts at 1 for the row already read; the header is not counted, so the total is one row for
    // each type.
    int nombre = 1;
    while (std::getline(lignes, ligne))
        nombre++;
    EXPECT_EQ(static_cast<int>(NBRTYPES), nombre);
    // The NaN figures of an experiment without births are written as empty fields, while the
    // expected count that follows them is still given.
    EXPECT_NE(std::string::npos, sansPetits.str().find("\nfemelle,0,5,,,")) << sansPetits.str().substr(0, 200);
    EXPECT_EQ(0u, quasi.str().find("mois,seuil,probabilite\n0,0,0\n0,5,0\n1,0,")) << quasi.str();
    const std::string q = quasi.str(), x = extinction.str();
    // The header, then a row for each of the 2 thresholds in each of the months 0 to 3: 1 + 4 x 2
    // = 9 lines.
    EXPECT_EQ(9, std::count(q.begin(), q.end(), '\n'));
    EXPECT_EQ(0u, extinction.str().find("mois,probabilite\n0,0\n1,")) << extinction.str();
    // The header and the months 0 to 3, so month 0 has its row even though its chance is 0.
    EXPECT_EQ(5, std::count(x.begin(), x.end(), '\n'));
}
} // namespace
