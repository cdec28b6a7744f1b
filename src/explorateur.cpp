// The explorer's WebAssembly module: lapins-experience's reading of the
// constants and the key, and its execution with every output held in
// memory, for the page's script. The page runs it in a Web Worker.
#include "experience.h"
#include "general.h"
#include "memoire.h"
#include "parametres.h"

#include <emscripten.h>

#include <ctime>
#include <map>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// Tells the page how far the execution is: rows of months written, of all
// there will be.
EM_JS(void, signalerProgres, (double faits, double total), { Module["progres"](faits, total); });

namespace
{
const char* const PROGRAMME = "lapins-experience";

// The sorts an execution writes, as lapins-experience names them, and where
// each goes in sorties_t.
struct Sorte
{
    const char* nom;
    std::ostream* sorties_t::*sortie;
};
const Sorte SORTES[] = {
    {"rapport", &sorties_t::rapport},           {"resume", &sorties_t::resume},
    {"replications", &sorties_t::replications}, {"mois", &sorties_t::mois},
    {"theorie", &sorties_t::theorie},           {"croissance", &sorties_t::croissance},
    {"sensibilite", &sorties_t::sensibilite},
};
constexpr int NOMBRESORTES = sizeof SORTES / sizeof SORTES[0];

// A string that counts the lines written to it and tells the page of them,
// 20 times a second at most.
class TamponLignes : public std::stringbuf
{
public:
    explicit TamponLignes(double total) : total(total) {}

protected:
    int_type overflow(int_type c) override
    {
        compter(c);
        return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; i++)
            compter(s[i]);
        return std::stringbuf::xsputn(s, n);
    }

private:
    void compter(int_type c)
    {
        if (c != '\n')
            return;
        lignes++;
        const double maintenant = emscripten_get_now();
        if (maintenant - dernier >= 50)
        {
            dernier = maintenant;
            signalerProgres(static_cast<double>(lignes), total);
        }
    }
    double total;
    unsigned long long lignes = 0;
    double dernier = 0;
};

// Beyond that many rows of months (some 40 MB), the page leaves them out,
// with its charts: lapins-experience --sortie mois (or theorie) writes them
// to a file.
constexpr double LIGNESMOISMAXIMUM = 2e6;

std::string resultats[NOMBRESORTES];
bool ecrites[NOMBRESORTES];
std::string texte; // what the last call returns as text

// The words of a command line, one a line.
std::vector<std::string> mots(const char* arguments)
{
    std::vector<std::string> liste;
    std::istringstream lignes(arguments);
    std::string ligne;
    while (std::getline(lignes, ligne))
        liste.push_back(ligne);
    return liste;
}

// lapins-experience's reading of NAME=value and --graine=K words: an empty
// string, or its line refusing them.
std::string lire(const char* arguments, experience_t& experience, std::vector<unsigned long>& cle)
{
    experience = EXPERIENCECONFIGUREE;
    cle.assign(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT);
    std::map<std::string, std::string> donnees;
    for (const std::string& argument : mots(arguments))
    {
        std::string erreur;
        if (argument.compare(0, 9, "--graine=") == 0)
            erreur = lireCle(argument.substr(9), cle);
        else
        {
            const std::size_t egal = argument.find('=');
            if (egal == std::string::npos || egal == 0)
                erreur = "unexpected argument '" + argument + "': expected CONSTANTE=valeur or an option (see --help)";
            else if (donnees.count(argument.substr(0, egal)) > 0)
                erreur = argument.substr(0, egal) + " is given twice";
            else
            {
                erreur = lireConstante(experience, argument.substr(0, egal), argument.substr(egal + 1));
                donnees[argument.substr(0, egal)] = argument.substr(egal + 1);
            }
        }
        if (!erreur.empty())
            return std::string(PROGRAMME) + ": " + erreur;
    }
    const std::string erreur = verifierExperience(experience, donnees);
    return erreur.empty() ? "" : std::string(PROGRAMME) + ": " + erreur;
}

std::string enJson(const std::string& s)
{
    std::string r = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + "\"";
}

#define LAPINS_TEXTE(x) #x
#define LAPINS_TEXTE_DEVELOPPE(x) LAPINS_TEXTE(x)

// The text of a configured value: the -D the configure step gave (such as
// 0.1f), or the table's default.
std::string texteConfigure(const std::string& configure, const char* defaut)
{
    if (configure.compare(0, 7, "DEFAUT_") == 0)
        return defaut;
    return configure.back() == 'f' ? configure.substr(0, configure.size() - 1) : configure;
}
} // namespace

extern "C"
{
    // The constants of the table in its order, with their kinds, this build's
    // values and their bounds; the default key; the sorts. As JSON.
    EMSCRIPTEN_KEEPALIVE const char* explorateurDescription()
    {
        const experience_t e = EXPERIENCECONFIGUREE;
        std::string constantes;
        const auto ajouter =
            [&](const char* nom, const char* sorte, const std::string& valeur, const char* minimum, const char* maximum)
        {
            constantes += std::string(constantes.empty() ? "" : ",") + "{\"nom\":" + enJson(nom) +
                          ",\"sorte\":" + enJson(sorte) + ",\"defaut\":" + enJson(valeur) +
                          ",\"minimum\":" + enJson(minimum) + ",\"maximum\":" + enJson(maximum) + "}";
        };
#define LAPINS_ENTIER(nom, defaut, minimum, maximum) ajouter(#nom, "entier", std::to_string(e.nom), #minimum, #maximum);
#define LAPINS_PROBABILITE(nom, defaut)                                                                                \
    ajouter(#nom, "probabilite", texteConfigure(LAPINS_TEXTE_DEVELOPPE(LAPINS_##nom), #defaut), "0", "1");
#define LAPINS_CUMULEE(nom, defaut)                                                                                    \
    ajouter(#nom, "probabilite", texteConfigure(LAPINS_TEXTE_DEVELOPPE(LAPINS_##nom), #defaut), "0", "1");
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
#undef LAPINS_CUMULEE
        std::ostringstream cle;
        for (int i = 0; i < LONGUEURCLEPARDEFAUT; i++)
            cle << (i > 0 ? "," : "") << "0x" << std::hex << CLEPARDEFAUT[i];
        std::string sortes;
        for (const Sorte& s : SORTES)
            sortes += std::string(sortes.empty() ? "" : ",") + enJson(s.nom);
        texte = "{\"constantes\":[" + constantes + "],\"graine\":" + enJson(cle.str()) + ",\"sortes\":[" + sortes +
                "],\"programme\":" + enJson(PROGRAMME) + "}";
        return texte.c_str();
    }

    // lapins-experience's line refusing those arguments (NAME=value and
    // --graine=K, one a line), or an empty string.
    EMSCRIPTEN_KEEPALIVE const char* explorateurVerifier(const char* arguments)
    {
        experience_t experience;
        std::vector<unsigned long> cle;
        texte = lire(arguments, experience, cle);
        return texte.c_str();
    }

    // Runs the experiment of those arguments with every sort, as
    // lapins-experience would: 0 when done (explorateurSortie gives each
    // sort), 1 when memory ran out, 2 for arguments refused; then
    // explorateurMessage says why.
    EMSCRIPTEN_KEEPALIVE int explorateurLancer(const char* arguments)
    {
        const std::time_t begin = std::time(nullptr);
        for (int i = 0; i < NOMBRESORTES; i++)
        {
            std::string().swap(resultats[i]);
            ecrites[i] = false;
        }
        experience_t experience;
        std::vector<unsigned long> cle;
        texte = lire(arguments, experience, cle);
        if (!texte.empty())
            return 2;
        try
        {
            if (!reserverSecours())
                throw std::bad_alloc();
            const double replications = experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE;
            const double lignesMois = replications * (static_cast<double>(experience.NBRMOISEXPERIENECE) + 1);
            const bool avecMois = lignesMois <= LIGNESMOISMAXIMUM;
            const bool avecTheorie = static_cast<double>(experience.NBRMOISEXPERIENECE) + 1 <= LIGNESMOISMAXIMUM;
            // The progress: in rows of months, or else of replications.
            TamponLignes tampon(avecMois ? lignesMois : replications);
            std::ostream compte(&tampon);
            std::ostringstream flux[NOMBRESORTES];
            sorties_t sorties{};
            for (int i = 0; i < NOMBRESORTES; i++)
            {
                const std::string nom = SORTES[i].nom;
                // The exact sorts follow every month too.
                ecrites[i] = (avecMois || nom != "mois") && (avecTheorie || (nom != "theorie" && nom != "sensibilite"));
                if (ecrites[i])
                    sorties.*(SORTES[i].sortie) = nom == (avecMois ? "mois" : "replications") ? &compte : &flux[i];
            }
            executerExperience(experience, cle, sorties, __DATE__, __TIME__, begin);
            for (int i = 0; i < NOMBRESORTES; i++)
                if (ecrites[i])
                    resultats[i] = sorties.*(SORTES[i].sortie) == &compte ? tampon.str() : flux[i].str();
        }
        catch (const std::bad_alloc&)
        {
            for (int i = 0; i < NOMBRESORTES; i++)
            {
                std::string().swap(resultats[i]);
                ecrites[i] = false;
            }
            texte = std::string(PROGRAMME) + ": not enough memory for the population of rabbits; the run was stopped "
                                             "and no result is reliable";
            return 1;
        }
        return 0;
    }

    EMSCRIPTEN_KEEPALIVE const char* explorateurMessage()
    {
        return texte.c_str();
    }

    // The text of a sort of the last execution, and its length in bytes, -1
    // for one left out.
    EMSCRIPTEN_KEEPALIVE const char* explorateurSortie(int sorte)
    {
        return resultats[sorte].data();
    }
    EMSCRIPTEN_KEEPALIVE int explorateurTaille(int sorte)
    {
        return ecrites[sorte] ? static_cast<int>(resultats[sorte].size()) : -1;
    }
}
