#include "sensibilite.h"

#include "branchement.h"
#include "decimal.h"
#include "seuils.h"
#include "sortes.h"

#include <cmath>
#include <limits>

namespace
{
// The decision probabilities of theorie, each with its derivative with
// respect to one rate: ProbabilitesDecisions' chances in dual numbers, for
// the recursions of branchement.h.
struct Chances
{
    Duale femelle, male;
    Duale maturite[NBRMATURITES];
    Duale procreation, sansProcreation;
    Duale survie[NBRMATURITES][NBRAGES], mort[NBRMATURITES][NBRAGES];
};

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
    c.femelle = Duale(p.femelle);
    c.male = Duale(p.male);
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        c.maturite[m] = Duale(p.maturite[m]);
    c.procreation = Duale(p.procreation);
    c.sansProcreation = Duale(p.sansProcreation);
    for (unsigned int m = 0; m < NBRMATURITES; m++)
        for (unsigned int a = 0; a < NBRAGES; a++)
        {
            c.survie[m][a] = Duale(p.survie[m][a]);
            c.mort[m][a] = Duale(p.mort[m][a]);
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
    Extinctions<Duale> l, k;
    for (int mois = 1; mois <= nbrMois; mois++)
        reculerExtinctions(c, litiere, l, k);
    if (nbrInitiaux == 0)
        return Duale(0.0);
    const Duale q = melangerNouveaux(c, l.vide), r = melangerNouveaux(c, l.nonVide);
    // 1 - q^n, as theorie writes q^n; its derivative n q^(n - 1) dr.
    return {1.0 - probabiliteALaPuissance(q.valeur, r.valeur, nbrInitiaux),
            static_cast<double>(nbrInitiaux) * probabiliteALaPuissance(q.valeur, r.valeur, nbrInitiaux - 1) *
                r.derivee};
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
                entrees.push_back({indiceType(g, m, a + 1), indiceType(g, m, a), s});
                if (g != 1 || !femelleFeconde(m, a))
                    continue;
                // A female who lives the month gives birth, her young of each type.
                const Duale jeunes = s * c.procreation * litiere.petitsMoyens;
                for (unsigned int gj = 0; gj < 2; gj++)
                    for (unsigned int mj = 0; mj < NBRMATURITES; mj++)
                        entrees.push_back({indiceType(gj, mj, 0), indiceType(g, m, a), jeunes * chanceType(c, gj, mj)});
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
