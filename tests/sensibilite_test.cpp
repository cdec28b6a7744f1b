// The derivatives of lambda and of the survival of the species against
// central differences of the exact figures (croissance, theorie), the rates
// moved a little each way; against the monthly projection matrix, its
// eigenvectors found apart by power iteration; and the classical identity
// that the elasticities of lambda to the matrix's entries add up to 1.
#include "sensibilite.h"

#include "experiences.h"
#include "theorie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The experiments: the configured one; other rates over 200 months, where
// every band counts; few rabbits and rare litters.
const char* const EXPERIENCES[] = {
    "",
    ("NBRMOISEXPERIENECE=200 PROBAPROCREATION=0.03 IMMATURE=0.9 MATURE=0.97 ONZIEMEANNEE=0.99 DOUXIEMEANNEE=0.8 "
     "TREIZIEMEANNEE=0.9 QUATORZIEMEANNEE=0.5 QUINZIEMEANNEE=0.95 CINQMOIS=0.3 SIXMOISOUMOINS=0.4 SEPTMOISOUMOINS=0.9"),
    "NBRMOISEXPERIENECE=40 NBRBEBESLAPINSINITIAUX=2 PROBAPROCREATION=0.1 PROBASEXEFEMININ=0.3",
};

// The experiment with the rate nom moved by ecart, in its own precision.
experience_t deplacee(experience_t e, const std::string& nom, double ecart)
{
    float* survies[] = {&e.IMMATURE,         &e.MATURE,          &e.ONZIEMEANNEE, &e.DOUXIEMEANNEE, &e.TREIZIEMEANNEE,
                        &e.QUATORZIEMEANNEE, &e.QUINZIEMEANNEE,  nullptr,         nullptr,          nullptr,
                        &e.PROBAPROCREATION, &e.PROBASEXEFEMININ};
    double* cumulees[] = {&e.CINQMOIS, &e.SIXMOISOUMOINS, &e.SEPTMOISOUMOINS};
    const std::vector<std::string> noms = tauxDuModele();
    const std::size_t i = static_cast<std::size_t>(std::find(noms.begin(), noms.end(), nom) - noms.begin());
    if (i >= 7 && i < 10)
        *cumulees[i - 7] += ecart;
    else
        *survies[i] = static_cast<float>(static_cast<double>(*survies[i]) + ecart);
    return e;
}

double survieTheorique(const experience_t& e)
{
    return 1.0 - theorieMois(e).back().probabiliteExtinction;
}

void procheDe(double attendu, double obtenu, double echelle, const std::string& contexte)
{
    EXPECT_LE(std::fabs(obtenu - attendu), 1e-6 * std::fabs(attendu) + 1e-9 * echelle)
        << contexte << ": " << obtenu << ", expected " << attendu;
}

TEST(Sensibilite, AsCentralDifferencesOfTheExactFigures)
{
    for (const char* constantes : EXPERIENCES)
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<sensibilite_t> lignes = sensibilites(e);
        ASSERT_EQ(tauxDuModele().size(), lignes.size());
        double echelleLambda = 0.0, echelleSurvie = 0.0;
        for (const sensibilite_t& s : lignes)
        {
            echelleLambda = std::max(echelleLambda, std::fabs(s.deriveeLambda));
            echelleSurvie = std::max(echelleSurvie, std::fabs(s.deriveeSurvie));
        }
        EXPECT_NEAR(survieTheorique(e), probabiliteSurvieEspece(e), 1e-12) << constantes;
        for (const sensibilite_t& s : lignes)
        {
            // The decision probabilities the moved values really have.
            const auto valeurDe = [&s](const experience_t& x)
            {
                for (const sensibilite_t& t : sensibilites(x))
                    if (t.constante == s.constante)
                        return t.valeur;
                return 0.0;
            };
            // Central differences over h and h / 2, then Richardson's
            // extrapolation, which leaves an error in h^4. Steps of 2^-13 and
            // 2^-14 move every rate here by exactly that much, so that the
            // differences stay centred to an output in 2^32.
            const auto differences = [&](double h, double (*figure)(const experience_t&))
            {
                const experience_t plus = deplacee(e, s.constante, h), moins = deplacee(e, s.constante, -h);
                return (figure(plus) - figure(moins)) / (valeurDe(plus) - valeurDe(moins));
            };
            const auto extrapolee = [&](double (*figure)(const experience_t&))
            {
                const double h = std::ldexp(1.0, -13);
                return (4.0 * differences(h / 2, figure) - differences(h, figure)) / 3.0;
            };
            const std::string contexte = std::string(constantes) + ", " + s.constante;
            procheDe(extrapolee([](const experience_t& x) { return croissance(x).lambda; }), s.deriveeLambda,
                     echelleLambda, contexte + ", lambda");
            procheDe(extrapolee(survieTheorique), s.deriveeSurvie, echelleSurvie, contexte + ", survival");
            const double survie = probabiliteSurvieEspece(e);
            EXPECT_DOUBLE_EQ(s.valeur / croissance(e).lambda * s.deriveeLambda, s.elasticiteLambda) << contexte;
            EXPECT_DOUBLE_EQ(s.valeur / survie * s.deriveeSurvie, s.elasticiteSurvie) << contexte;
        }
    }
}

TEST(Sensibilite, TheSurvivalOfTheorieItself)
{
    // One recursion for both: the value the derivatives are carried with is
    // theorie's, to the last bit.
    for (const char* constantes : EXPERIENCES)
    {
        const experience_t e = experienceDe(constantes);
        EXPECT_EQ(survieTheorique(e), probabiliteSurvieEspece(e)) << constantes;
    }
}

TEST(Sensibilite, ExactWhereTheModelMakesItExact)
{
    // With IMMATURE=1 and 5 months, all immature: one newborn lives them with
    // chance s^5, whose derivative at s = 1 is 5, as is its elasticity;
    // three, with chance 1 - (1 - s^5)^3, of derivative 0 there. No other
    // rate counts yet.
    const struct
    {
        const char* constantes;
        double deriveeImmature;
    } cas[] = {
        {"NBRMOISEXPERIENECE=5 NBRBEBESLAPINSINITIAUX=1 IMMATURE=1", 5.0},
        {"NBRMOISEXPERIENECE=5 NBRBEBESLAPINSINITIAUX=3 IMMATURE=1", 0.0},
    };
    for (const auto& c : cas)
        for (const sensibilite_t& s : sensibilites(experienceDe(c.constantes)))
        {
            const double attendue = s.constante == "IMMATURE" ? c.deriveeImmature : 0.0;
            EXPECT_EQ(attendue, s.deriveeSurvie) << c.constantes << ", " << s.constante;
            EXPECT_EQ(attendue, s.elasticiteSurvie) << c.constantes << ", " << s.constante;
            EXPECT_FALSE(std::signbit(s.deriveeSurvie)) << c.constantes << ", " << s.constante;
        }
}

// The dominant eigenvalue of the projection matrix and its right and left
// eigenvectors, by power iteration.
struct Propre
{
    double lambda;
    std::vector<double> droit, gauche;
};

Propre vecteursPropres(const std::vector<EntreeProjection>& a)
{
    Propre p{0.0, std::vector<double>(NBRTYPES, 1.0), std::vector<double>(NBRTYPES, 1.0)};
    std::vector<double> suivant(NBRTYPES);
    for (int transpose = 0; transpose < 2; transpose++)
    {
        std::vector<double>& v = transpose ? p.gauche : p.droit;
        for (int iteration = 0; iteration < 20000; iteration++)
        {
            std::fill(suivant.begin(), suivant.end(), 0.0);
            for (const EntreeProjection& x : a)
                if (transpose)
                    suivant[x.colonne] += x.valeur.valeur * v[x.ligne];
                else
                    suivant[x.ligne] += x.valeur.valeur * v[x.colonne];
            double norme = 0.0;
            for (double y : suivant)
                norme += y;
            for (std::size_t i = 0; i < NBRTYPES; i++)
                v[i] = suivant[i] / norme;
            p.lambda = norme; // v summed to 1 before the step
        }
    }
    return p;
}

TEST(Sensibilite, TheProjectionMatrixItsEigenvectorsAndTheElasticitiesOfItsEntries)
{
    for (const char* constantes : {EXPERIENCES[0], EXPERIENCES[1]})
    {
        const experience_t e = experienceDe(constantes);
        const std::vector<sensibilite_t> lignes = sensibilites(e);
        const double lambda = croissance(e).lambda;
        const Propre propre = vecteursPropres(matriceProjection(e, ""));
        EXPECT_NEAR(lambda, propre.lambda, 1e-12 * lambda) << constantes;
        double vw = 0.0;
        for (std::size_t i = 0; i < NBRTYPES; i++)
            vw += propre.gauche[i] * propre.droit[i];
        // d lambda / d a_ij = v_i w_j / <v, w>: the elasticities a_ij / lambda
        // times that add up to 1.
        double somme = 0.0;
        for (const EntreeProjection& x : matriceProjection(e, ""))
            somme += x.valeur.valeur * propre.gauche[x.ligne] * propre.droit[x.colonne] / (vw * lambda);
        EXPECT_NEAR(1.0, somme, 1e-10) << constantes;
        // And each rate's derivative, through the entries it moves.
        for (const sensibilite_t& s : lignes)
        {
            double derivee = 0.0;
            for (const EntreeProjection& x : matriceProjection(e, s.constante))
                derivee += x.valeur.derivee * propre.gauche[x.ligne] * propre.droit[x.colonne] / vw;
            procheDe(derivee, s.deriveeLambda, 1.0, std::string(constantes) + ", " + s.constante);
        }
    }
}

TEST(Sensibilite, SurvivalRatesElasticitiesAddUpToOne)
{
    // Every path from a newborn to its young takes one survival a month:
    // multiplying every survival by t multiplies lambda by t.
    for (const char* constantes : EXPERIENCES)
    {
        double somme = 0.0;
        for (const sensibilite_t& s : sensibilites(experienceDe(constantes)))
            if (s.constante != "PROBAPROCREATION" && s.constante != "PROBASEXEFEMININ" &&
                s.constante.find("MOIS") == std::string::npos)
                somme += s.elasticiteLambda;
        EXPECT_NEAR(1.0, somme, 1e-12) << constantes;
    }
}

TEST(Sensibilite, RowsWritten)
{
    std::ostringstream sortie;
    ecrireSensibilite(sortie, experienceDe("NBRMOISEXPERIENECE=100"));
    std::istringstream lignes(sortie.str());
    std::string ligne;
    std::getline(lignes, ligne);
    EXPECT_EQ("constante,valeur,deriveeLambda,elasticiteLambda,deriveeSurvie,elasticiteSurvie", ligne);
    std::vector<std::string> noms;
    while (std::getline(lignes, ligne))
        noms.push_back(ligne.substr(0, ligne.find(',')));
    EXPECT_EQ(std::vector<std::string>({"IMMATURE", "MATURE", "ONZIEMEANNEE", "DOUXIEMEANNEE", "TREIZIEMEANNEE",
                                        "QUATORZIEMEANNEE", "QUINZIEMEANNEE", "CINQMOIS", "SIXMOISOUMOINS",
                                        "SEPTMOISOUMOINS", "PROBAPROCREATION", "PROBASEXEFEMININ"}),
              noms);
    // No young ever, no rabbit at all: no elasticity, an empty field.
    std::ostringstream sansPetits, sansLapins;
    ecrireSensibilite(sansPetits, experienceDe("MINPETITS=0 MAXPETITS=0"));
    EXPECT_NE(std::string::npos, sansPetits.str().find("\nMATURE,0.9583245515823364,0,,")) << sansPetits.str();
    ecrireSensibilite(sansLapins, experienceDe("NBRBEBESLAPINSINITIAUX=0"));
    EXPECT_NE(std::string::npos, sansLapins.str().find(",0,\nPROBASEXEFEMININ,")) << sansLapins.str();
}
} // namespace
