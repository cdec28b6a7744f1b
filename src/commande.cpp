// The sorts of outputs, and the reading of the experiment and the key.
#include "commande.h"

#include "demographie.h"
#include "general.h"
#include "parametres.h"

#include <map>
#include <sstream>

// Turns the words of a command line or of a point into a checked experiment, key and thresholds,
// and looks up output sorts in a table built from sortes.def. Words are split into names and
// values, then applied to the build's defaults, checked singly and then together. Refusals travel
// as Refus or RefusEnsemble exceptions, which verdictDuPoint turns into text; callers of the other
// readers must catch them.
const Sorte SORTES[NOMBRESORTES] = {
#define LAPINS_SORTE(nom, quoi, exacte, colonnes, aide) {{#nom, quoi, exacte, colonnes, aide}, &sorties_t::nom},
#include "sortes.def"
#undef LAPINS_SORTE
};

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
    // Three sorts a, b and c give "a, b or c": the first takes no separator, the last " or ".
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
        liste += std::string(i == 0 ? "" : i + 1 < NOMBRESORTES ? ", " : " or ") + SORTES[i].nom;
    return liste;
}

std::pair<std::string, std::string> lireAffectation(const std::string& argument)
{
    const std::size_t egal = argument.find('=');
    // "=5" is refused for want of a name, but "X=" passes with an empty value, and "A=b=c" splits
    // at the first sign into "A" and "b=c".
    if (egal == std::string::npos || egal == 0)
        throw Refus("unexpected argument '" + argument + "': expected CONSTANTE=valeur or an option (see --help)");
    return {argument.substr(0, egal), argument.substr(egal + 1)};
}

Reglage lireReglage(const std::vector<std::pair<std::string, std::string>>& constantes,
                    const std::vector<std::string>& graines)
{
    Reglage reglage{experienceConfiguree(), {CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT}};
    std::map<std::string, std::string> donnees; // the constants given, and their texts
    for (const auto& constante : constantes)
    {
        // emplace fails on a name already present, so a repeat is refused even with the same
        // value.
        if (!donnees.emplace(constante.first, constante.second).second)
            throw Refus(constante.first + " is given twice");
        const std::string erreur = lireConstante(reglage.experience, constante.first, constante.second);
        if (!erreur.empty())
            throw Refus(erreur);
    }
    // This waits until every constant is applied, so that the order of the arguments cannot make a
    // valid set fail halfway.
    std::string erreur = verifierExperience(reglage.experience, donnees);
    if (!erreur.empty())
        throw RefusEnsemble(erreur);
    if (graines.size() > 1)
        throw Refus("--graine is given twice");
    if (!graines.empty() && !(erreur = lireCle(graines[0], reglage.cle)).empty())
        throw Refus(erreur);
    return reglage;
}

std::vector<int> lireSeuilsDemandes(const std::vector<std::string>& valeurs, bool quasiExtinction,
                                    const experience_t& experience)
{
    if (valeurs.size() > 1)
        throw Refus("--seuils is given twice");
    if (!valeurs.empty() && !quasiExtinction)
        throw Refus("--seuils " + valeurs[0] + ": only --sortie quasiextinction takes thresholds");
    std::vector<int> seuils = seuilsParDefaut();
    std::string erreur;
    if (!valeurs.empty() && !(erreur = lireSeuils(valeurs[0], seuils)).empty())
        throw Refus(erreur);
    // The defaults are checked too, but only when quasi-extinction is asked for, as its limit on
    // months does not bind other outputs.
    if (quasiExtinction && !(erreur = verifierQuasiExtinction(experience, seuils)).empty())
        throw Refus(erreur);
    return seuils;
}

namespace
{
// The words of a point and its key, or Refus.
std::string canoniser(const std::string& ligne)
{
    std::istringstream mots(ligne);
    std::vector<std::string> liste;
    for (std::string mot; mots >> mot;)
        liste.push_back(mot);
    std::vector<std::pair<std::string, std::string>> constantes;
    std::vector<std::string> graines;
    for (std::size_t i = 0; i < liste.size(); i++)
    {
        const std::string& mot = liste[i];
        // Without '=', find gives npos and option is the whole word; the sizes then tell
        // "--graine=1,2" from "--graine", whose value is the next word.
        const std::string option = mot.substr(0, mot.find('='));
        if (mot.compare(0, 2, "--") != 0)
            constantes.push_back(lireAffectation(mot));
        else if (option != "--graine")
            throw Refus("unknown option " + option + " in a point (CONSTANTE=valeur and --graine only)");
        else if (option.size() < mot.size())
            graines.push_back(mot.substr(option.size() + 1));
        else if (i + 1 < liste.size())
            graines.push_back(liste[++i]);
        else
            throw Refus("--graine needs a value (see --help)");
    }
    // Nothing is spelled out until the whole point is accepted; the key then comes last, wherever
    // it was given.
    const Reglage reglage = lireReglage(constantes, graines);
    std::string texte = "ok";
    for (const auto& constante : constantes)
        texte += " " + constante.first + "=" + texteCanonique(constante.first, constante.second);
    if (!graines.empty())
        texte += " --graine=" + texteCle(reglage.cle);
    return texte;
}
} // namespace

std::string verdictDuPoint(const std::string& ligne)
{
    // RefusEnsemble must be caught before its base Refus, or "refused together: " would never be
    // returned.
    try
    {
        return canoniser(ligne);
    }
    catch (const RefusEnsemble& refus)
    {
        return std::string("refused together: ") + refus.what();
    }
    catch (const Refus& refus)
    {
        return std::string("refused: ") + refus.what();
    }
}
