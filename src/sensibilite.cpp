#include "sensibilite.h"

#include "decimal.h"
#include "seuils.h"
#include "sortes.h"

#include <cmath>
#include <limits>

namespace
{
// Forward-mode arithmetic: each operation carries the derivative along, so
// that the result's derivative is exact up to rounding, as the value is.
Duale operator+(Duale a, Duale b)
{
    return {a.valeur + b.valeur, a.derivee + b.derivee};
}
Duale operator*(Duale a, Duale b)
{
    return {a.valeur * b.valeur, a.derivee * b.valeur + a.valeur * b.derivee};
}
Duale operator+(Duale a, double b)
{
    return {a.valeur + b, a.derivee};
}
Duale operator*(Duale a, double b)
{
    return {a.valeur * b, a.derivee * b};
}
Duale constante(double x)
{
    return {x, 0.0};
}

// The decision probabilities of theorie, each with its derivative with
// respect to one rate.
struct Chances
{
    Duale femelle, male;
    Duale maturite[NBRMATURITES];
    Duale procreation, sansProcreation;
    Duale survie[NBRMATURITES][NBRAGES], mort[NBRMATURITES][NBRAGES];
};

// The litter's law, which no rate changes: its mean, its generating function
// past z^minPetits and the chances P(L > j), for 1 - G(1 - r) = r sum P(L > j) (1 - r)^j.
struct Litiere
{
    double petitsMoyens = 0.0;
    int minPetits = 0;
    std::vector<double> portee;
    std::vector<double> queues;

    explicit Litiere(const ProbabilitesDecisions& p) : minPetits(p.minPetits), portee(p.portee)
    {
        for (std::size_t j = 0; j < portee.size(); j++)
            petitsMoyens += portee[j] * (minPetits + static_cast<double>(j));
        const std::size_t maxPetits = static_cast<std::size_t>(minPetits) + portee.size() - 1;
        queues.assign(maxPetits, 0.0);
        double queue = 0.0;
        for (std::size_t j = maxPetits; j-- > 0;)
        {
            if (j + 1 >= static_cast<std::size_t>(minPetits))
                queue += portee[j + 1 - static_cast<std::size_t>(minPetits)];
            queues[j] = j + 1 > static_cast<std::size_t>(minPetits) ? queue : 1.0;
        }
    }

    Duale G(Duale z) const
    {
        Duale somme = constante(0.0);
        for (std::size_t j = portee.size(); j-- > 0;)
            somme = somme * z + portee[j];
        for (int k = 0; k < minPetits; k++)
            somme = somme * z;
        return somme;
    }

    // 1 - G(z) for z = 1 - r, as r times a sum of positive terms.
    Duale complementG(Duale z, Duale r) const
    {
        Duale somme = constante(0.0);
        for (std::size_t j = queues.size(); j-- > 0;)
            somme = somme * z + queues[j];
        return r * somme;
    }
};

bool femelleFeconde(unsigned int m, unsigned int a)
{
    return a >= AGEMATURITEMIN + m && a < AGESANSSURVIVANT;
}

std::size_t indice(unsigned int g, unsigned int m, unsigned int a)
{
    return (g * NBRMATURITES + m) * NBRAGES + a;
}

Duale chanceType(const Chances& c, unsigned int g, unsigned int m)
{
    return (g == 1 ? c.femelle : c.male) * c.maturite[m];
}

const char* const TAUX[] = {"IMMATURE",       "MATURE",           "ONZIEMEANNEE",     "DOUXIEMEANNEE",
                            "TREIZIEMEANNEE", "QUATORZIEMEANNEE", "QUINZIEMEANNEE",   "CINQMOIS",
                            "SIXMOISOUMOINS", "SEPTMOISOUMOINS",  "PROBAPROCREATION", "PROBASEXEFEMININ"};

float experience_t::*survieNommee(const std::string& nom)
{
    const std::pair<const char*, float experience_t::*> survies[] = {
        {"IMMATURE", &experience_t::IMMATURE},
        {"MATURE", &experience_t::MATURE},
        {"ONZIEMEANNEE", &experience_t::ONZIEMEANNEE},
        {"DOUXIEMEANNEE", &experience_t::DOUXIEMEANNEE},
        {"TREIZIEMEANNEE", &experience_t::TREIZIEMEANNEE},
        {"QUATORZIEMEANNEE", &experience_t::QUATORZIEMEANNEE},
        {"QUINZIEMEANNEE", &experience_t::QUINZIEMEANNEE},
    };
    for (const auto& s : survies)
        if (nom == s.first)
            return s.second;
    return nullptr;
}

// The chances, the rate nom's decision probability and the derivatives of
// every chance with respect to it. Which survival chances a band's rate
// decides is found from the walk's thresholds: those that move when the
// rate alone does.
Chances chancesPour(const experience_t& experience, const std::string& nom, double& valeur)
{
    const ProbabilitesDecisions p = probabilitesDecisions(experience);
    Chances c{};
    c.femelle = constante(p.femelle);
    c.male = constante(p.male);
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        c.maturite[m] = constante(p.maturite[m]);
    c.procreation = constante(p.procreation);
    c.sansProcreation = constante(p.sansProcreation);
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        for (unsigned int a = 0; a < NBRAGES; a++)
        {
            c.survie[m][a] = constante(p.survie[m][a]);
            c.mort[m][a] = constante(p.mort[m][a]);
        }
    valeur = std::numeric_limits<double>::quiet_NaN();

    if (float experience_t::*survie = survieNommee(nom))
    {
        experience_t autre = experience;
        autre.*survie = experience.*survie < 0.5f ? 1.0f : 0.0f;
        const SeuilsSurvie s = seuilsSurviePour(experience), t = seuilsSurviePour(autre);
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
            {
                const bool decide = a < AGEMATURITEMIN + m ? s.immature != t.immature : s.mature[a] != t.mature[a];
                if (!decide)
                    continue;
                c.survie[m][a].derivee = 1.0;
                c.mort[m][a].derivee = -1.0;
                valeur = p.survie[m][a];
            }
    }
    else if (nom == "CINQMOIS" || nom == "SIXMOISOUMOINS" || nom == "SEPTMOISOUMOINS")
    {
        // The chance of a draw at most the threshold: mass moves from the
        // next age of maturity to this one.
        const unsigned int k = nom == "CINQMOIS" ? 0 : nom == "SIXMOISOUMOINS" ? 1 : 2;
        c.maturite[k].derivee = 1.0;
        c.maturite[k + 1].derivee = -1.0;
        valeur = 0.0;
        for (unsigned int m = 0; m <= k; m++)
            valeur += p.maturite[m]; // exact: multiples of 2^-32 up to 1
    }
    else if (nom == "PROBAPROCREATION")
    {
        c.procreation.derivee = 1.0;
        c.sansProcreation.derivee = -1.0;
        valeur = p.procreation;
    }
    else if (nom == "PROBASEXEFEMININ")
    {
        c.femelle.derivee = 1.0;
        c.male.derivee = -1.0;
        valeur = p.femelle;
    }
    return c;
}

// The chance that the species is alive after the last month, and its
// derivative: one minus the chance that the lines of all initial newborns
// are empty, by theorie's backward recursion on each type's line.
Duale survieEspece(const Chances& c, const Litiere& litiere, int nbrMois, long nbrInitiaux)
{
    std::vector<Duale> vide(NBRTYPES, constante(0.0)), nonVide(NBRTYPES, constante(1.0));
    std::vector<Duale> videK(NBRTYPES), nonVideK(NBRTYPES);
    const auto melange = [&c](const std::vector<Duale>& v)
    {
        Duale somme = constante(0.0);
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                somme = somme + chanceType(c, g, m) * v[indice(g, m, 0)];
        return somme;
    };
    for (int k = 1; k <= nbrMois; k++)
    {
        const Duale qN = melange(vide), rN = melange(nonVide);
        const Duale pasDeLignee = c.sansProcreation + c.procreation * litiere.G(qN);
        const Duale lignee = c.procreation * litiere.complementG(qN, rN);
        for (unsigned int g = 0; g < 2; g++)
            for (unsigned int m = 0; m < NBRMATURITES; m++)
                for (unsigned int a = 0; a < NBRAGES; a++)
                {
                    const std::size_t i = indice(g, m, a);
                    if (a + 1 == NBRAGES)
                    {
                        videK[i] = constante(1.0);
                        nonVideK[i] = constante(0.0);
                        continue;
                    }
                    const Duale s = c.survie[m][a], d = c.mort[m][a];
                    if (g == 1 && femelleFeconde(m, a))
                    {
                        videK[i] = d + s * vide[i + 1] * pasDeLignee;
                        nonVideK[i] = s * (nonVide[i + 1] + vide[i + 1] * lignee);
                    }
                    else
                    {
                        videK[i] = d + s * vide[i + 1];
                        nonVideK[i] = s * nonVide[i + 1];
                    }
                }
        vide.swap(videK);
        nonVide.swap(nonVideK);
    }
    if (nbrInitiaux == 0)
        return constante(0.0);
    const Duale q = melange(vide), r = melange(nonVide);
    // 1 - q^n, as theorie writes q^n; its derivative n q^(n - 1) dr.
    return {1.0 - probabiliteALaPuissance(q.valeur, r.valeur, nbrInitiaux),
            static_cast<double>(nbrInitiaux) * probabiliteALaPuissance(q.valeur, r.valeur, nbrInitiaux - 1) *
                r.derivee};
}

// phi[k], the young of both sexes a newborn of random type has in its k-th
// month, as croissance counts them, with their derivatives.
std::vector<Duale> jeunesParMois(const Chances& c, const Litiere& litiere)
{
    std::vector<Duale> phi(NBRAGES + 1, constante(0.0));
    for (unsigned int m = 0; m < NBRMATURITES; m++)
    {
        Duale survivant = c.maturite[m];
        for (unsigned int a = 0; a < AGESANSSURVIVANT; a++)
        {
            survivant = survivant * c.survie[m][a];
            if (femelleFeconde(m, a))
                phi[a + 1] = phi[a + 1] + survivant;
        }
    }
    for (Duale& f : phi)
        f = f * c.femelle * c.procreation * litiere.petitsMoyens;
    return phi;
}

// d lambda from the renewal equation sum phi[k] y^k = 1, y = 1 / lambda, as
// an implicit function: the sum of dphi[k] y^k over that of k phi[k]
// y^(k+1). Both by Horner's rule, whose partial sums stay below the whole
// when y > 1 and the powers below 1 when y < 1: nothing overflows, however
// small lambda is.
double deriveeLambda(const std::vector<Duale>& phi, double lambda)
{
    if (!(lambda > 0.0))
        return 0.0;
    const double y = 1.0 / lambda;
    double numerateur = 0.0, denominateur = 0.0;
    for (std::size_t k = phi.size(); k-- > 1;)
    {
        numerateur = (numerateur + phi[k].derivee) * y;
        denominateur = (denominateur + static_cast<double>(k) * phi[k].valeur) * y;
    }
    return numerateur / (denominateur * y);
}

double elasticite(double valeur, double fonction, double derivee)
{
    return fonction > 0.0 ? valeur / fonction * derivee : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

std::vector<std::string> tauxDuModele()
{
    return std::vector<std::string>(std::begin(TAUX), std::end(TAUX));
}

double probabiliteSurvieEspece(const experience_t& experience)
{
    double valeur = 0.0;
    const Chances c = chancesPour(experience, "", valeur);
    return survieEspece(c, Litiere(probabilitesDecisions(experience)), experience.NBRMOISEXPERIENECE,
                        experience.NBRBEBESLAPINSINITIAUX)
        .valeur;
}

std::vector<sensibilite_t> sensibilites(const experience_t& experience)
{
    const Litiere litiere(probabilitesDecisions(experience));
    const double lambda = croissance(experience).lambda;
    std::vector<sensibilite_t> lignes;
    for (const char* nom : TAUX)
    {
        sensibilite_t s{};
        s.constante = nom;
        const Chances c = chancesPour(experience, nom, s.valeur);
        s.deriveeLambda = deriveeLambda(jeunesParMois(c, litiere), lambda);
        s.elasticiteLambda = elasticite(s.valeur, lambda, s.deriveeLambda);
        const Duale survie = survieEspece(c, litiere, experience.NBRMOISEXPERIENECE, experience.NBRBEBESLAPINSINITIAUX);
        s.deriveeSurvie = survie.derivee;
        s.elasticiteSurvie = elasticite(s.valeur, survie.valeur, survie.derivee);
        lignes.push_back(s);
    }
    return lignes;
}

std::vector<EntreeProjection> matriceProjection(const experience_t& experience, const std::string& nom)
{
    double valeur = 0.0;
    const Chances c = chancesPour(experience, nom, valeur);
    const Litiere litiere(probabilitesDecisions(experience));
    std::vector<EntreeProjection> entrees;
    for (unsigned int g = 0; g < 2; g++)
        for (unsigned int m = 0; m < NBRMATURITES; m++)
            for (unsigned int a = 0; a + 1 < NBRAGES; a++)
            {
                const Duale s = c.survie[m][a];
                if (s.valeur == 0.0 && s.derivee == 0.0)
                    continue;
                entrees.push_back({indice(g, m, a + 1), indice(g, m, a), s});
                if (g != 1 || !femelleFeconde(m, a))
                    continue;
                // A female who lives the month gives birth, her young of each type.
                const Duale jeunes = s * c.procreation * litiere.petitsMoyens;
                for (unsigned int gj = 0; gj < 2; gj++)
                    for (unsigned int mj = 0; mj < NBRMATURITES; mj++)
                        entrees.push_back({indice(gj, mj, 0), indice(g, m, a), jeunes * chanceType(c, gj, mj)});
            }
    return entrees;
}

void ecrireSensibilite(std::ostream& sortie, const experience_t& experience)
{
    const auto champ = [](double x) { return std::isnan(x) ? std::string() : doubleVersDecimal(x); };
    constexpr const char* entete = colonnesDe("sensibilite");
    sortie << entete << '\n';
    for (const sensibilite_t& s : sensibilites(experience))
        sortie << s.constante << ',' << doubleVersDecimal(s.valeur) << ',' << doubleVersDecimal(s.deriveeLambda) << ','
               << champ(s.elasticiteLambda) << ',' << doubleVersDecimal(s.deriveeSurvie) << ','
               << champ(s.elasticiteSurvie) << '\n';
}
