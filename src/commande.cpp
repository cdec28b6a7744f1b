// The sorts of outputs, and the reading of the experiment and the key.
#include "commande.h"

#include "general.h"
#include "parametres.h"

#include <map>

// A new sort is a line here, in this form, which the bash completion reads
// too, and its member of sorties_t.
const Sorte SORTES[NOMBRESORTES] = {
    {"rapport", &sorties_t::rapport, "the report", "the report lapins prints, footer included"},
    {"resume", &sorties_t::resume, "the summary",
     "CSV, one row: moyenneLapinsVivants,\nproportionPerdurationEspece,\nnombreDisparitionEspece,\n"
     "borneInfConfidenceInterval,\nborneSupConfidenceInterval"},
    {"replications", &sorties_t::replications, "the replications' rows",
     "CSV, a row a replication:\nreplication,vivants,morts,naissances,tirages"},
    {"mois", &sorties_t::mois, "the months' rows",
     "CSV, a row a month of each replication,\nmonth 0 the start:\nreplication,mois,vivants,naissances,morts,\n"
     "femelles,femellesMatures, then the living\nby their next test's band: immatures,\n"
     "matures,onziemeAnnee,douxiemeAnnee,\ntreiziemeAnnee,quatorziemeAnnee,\nquinziemeAnnee,seiziemeAnnee"},
    {"theorie", &sorties_t::theorie, "the exact expectations' rows",
     "CSV, a row a month, months 0 to the last:\nthe exact expectations of one replication,\n"
     "mois,vivants,ecartTypeVivants,naissances,\nmorts,probabiliteExtinction"},
    {"croissance", &sorties_t::croissance, "the growth row",
     "CSV, one row: the life cycle's growth,\nlambda,R0,tempsGeneration,\nprobabiliteExtinctionUltime"},
    {"sensibilite", &sorties_t::sensibilite, "the sensitivities' rows",
     "CSV, a row a rate of the model (the ten\nabove, PROBAPROCREATION, PROBASEXEFEMININ):\n"
     "constante,valeur,deriveeLambda,\nelasticiteLambda,deriveeSurvie,\nelasticiteSurvie: the exact derivatives\n"
     "of lambda and of the probability that\nthe species is alive after the last\n"
     "month with respect to the rate's decision\nprobability (valeur: the outputs taking\n"
     "its branch, over 2^32), as if it varied\ncontinuously, and the elasticities\n"
     "valeur / f x df / dvaleur (empty where f\nis 0). The written value makes the\n"
     "decision probability a step function."},
};

// The comparison is exact, case included. The pointer returned points into SORTES, so it stays
// valid throughout and must not be freed; callers must test it for nullptr.
const Sorte* sorte(const std::string& nom)
{
    for (const Sorte& s : SORTES)
        if (nom == s.nom)
            return &s;
    return nullptr;
}

std::string listeDesSortes()
{
    std::string liste;
    // No separator before the first name, " or " before the last and a comma before the others:
    // "rapport, resume, replications, mois, theorie, croissance or sensibilite".
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
        liste += std::string(i == 0 ? "" : i + 1 < NOMBRESORTES ? ", " : " or ") + SORTES[i].nom;
    return liste;
}

std::pair<std::string, std::string> lireAffectation(const std::string& argument)
{
    // Only the first '=' separates: "A=b=c" gives "A" and "b=c". "A=" passes with an empty value,
    // left for lireConstante to judge, while "=3" is refused for want of a name.
    const std::size_t egal = argument.find('=');
    if (egal == std::string::npos || egal == 0)
        throw Refus("unexpected argument '" + argument + "': expected CONSTANTE=valeur or an option (see --help)");
    return {argument.substr(0, egal), argument.substr(egal + 1)};
}

Reglage lireReglage(const std::vector<std::pair<std::string, std::string>>& constantes,
                    const std::vector<std::string>& graines)
{
    // Starts from this build's experiment and a copy of its default key; the arguments then
    // overwrite only what they name.
    Reglage reglage{EXPERIENCECONFIGUREE, {CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT}};
    std::map<std::string, std::string> donnees; // the constants given, and their texts
    for (const auto& constante : constantes)
    {
        // emplace fails on a name already present, so a repeated constant is refused before its
        // second value is applied, even if both values are equal.
        if (!donnees.emplace(constante.first, constante.second).second)
            throw Refus(constante.first + " is given twice");
        // The readers and checks report by text, an empty one meaning success; here it becomes a
        // Refus.
        const std::string erreur = lireConstante(reglage.experience, constante.first, constante.second);
        if (!erreur.empty())
            throw Refus(erreur);
    }
    // Checked only once all the constants are in place, so that their order on the command line
    // does not matter and no half-changed experiment is judged. donnees tells the check which
    // constants were given, and as what text.
    std::string erreur = verifierExperience(reglage.experience, donnees);
    if (!erreur.empty())
        throw Refus(erreur);
    if (graines.size() > 1)
        throw Refus("--graine is given twice");
    // The key is read only when --graine is given, otherwise the default one stays. The assignment
    // inside the condition is intended: it keeps the message for the throw.
    if (!graines.empty() && !(erreur = lireCle(graines[0], reglage.cle)).empty())
        throw Refus(erreur);
    return reglage;
}
