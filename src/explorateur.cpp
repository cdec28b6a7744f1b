// The explorer's WebAssembly module: lapins-experience's reading of the
// constants and the key, and its execution with every output held in
// memory, for the page's script. The page runs it in a Web Worker.
#include "commande.h"
#include "description.h"
#include "experience.h"
#include "general.h"
#include "memoire.h"
#include "parametres.h"

#include <emscripten.h>

#include <ctime>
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

// lapins-experience's reading of CONSTANTE=valeur and --graine=K words: an
// empty string, or its line refusing them.
std::string lire(const char* arguments, Reglage& reglage)
{
    try
    {
        std::vector<std::pair<std::string, std::string>> constantes;
        std::vector<std::string> graines;
        for (const std::string& argument : mots(arguments))
        {
            if (argument.compare(0, 9, "--graine=") == 0)
                graines.push_back(argument.substr(9));
            else
                constantes.push_back(lireAffectation(argument));
        }
        reglage = lireReglage(constantes, graines);
        return "";
    }
    catch (const Refus& refus)
    {
        return std::string(PROGRAMME) + ": " + refus.what();
    }
}

} // namespace

extern "C"
{
    // What lapins-experience --description prints.
    EMSCRIPTEN_KEEPALIVE const char* explorateurDescription()
    {
        texte = description();
        return texte.c_str();
    }

    // lapins-experience's line refusing those arguments (NAME=value and
    // --graine=K, one a line), or an empty string.
    EMSCRIPTEN_KEEPALIVE const char* explorateurVerifier(const char* arguments)
    {
        Reglage reglage;
        texte = lire(arguments, reglage);
        return texte.c_str();
    }

    // Runs the experiment of those arguments with every sort, as
    // lapins-experience would: 0 when done (explorateurSortie gives each
    // sort), 1 when memory ran out, 2 for arguments refused; then
    // explorateurMessage says why.
    EMSCRIPTEN_KEEPALIVE int explorateurLancer(const char* arguments)
    {
        const std::time_t begin = std::time(nullptr);
        for (std::size_t i = 0; i < NOMBRESORTES; i++)
        {
            std::string().swap(resultats[i]);
            ecrites[i] = false;
        }
        Reglage reglage;
        texte = lire(arguments, reglage);
        if (!texte.empty())
            return 2;
        const experience_t& experience = reglage.experience;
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
            for (std::size_t i = 0; i < NOMBRESORTES; i++)
            {
                const std::string nom = SORTES[i].nom;
                // The exact sorts follow every month too; quasi-extinction
                // is left to the command line beyond its months.
                const bool parMois = nom == "theorie" || nom == "sensibilite" || nom == "structure" ||
                                     nom == "quasiextinction" || nom == "extinction";
                ecrites[i] =
                    (avecMois || nom != "mois") && (avecTheorie || !parMois) &&
                    (nom != "quasiextinction" || verifierQuasiExtinction(experience, seuilsParDefaut()).empty());
                if (ecrites[i])
                    sorties.*(SORTES[i].flux) = nom == (avecMois ? "mois" : "replications") ? &compte : &flux[i];
            }
            executerExperience(experience, reglage.cle, sorties, __DATE__, __TIME__, begin);
            for (std::size_t i = 0; i < NOMBRESORTES; i++)
                if (ecrites[i])
                    resultats[i] = sorties.*(SORTES[i].flux) == &compte ? tampon.str() : flux[i].str();
        }
        catch (const std::bad_alloc& erreur)
        {
            for (std::size_t i = 0; i < NOMBRESORTES; i++)
            {
                std::string().swap(resultats[i]);
                ecrites[i] = false;
            }
            // The outcomes kept for the report say how many and how large,
            // as lapins-experience says it; a population that outgrew the
            // memory, the usual message.
            const auto* resultatsTropGrands = dynamic_cast<const ErreurMemoireResultats*>(&erreur);
            texte = std::string(PROGRAMME) + ": " + (resultatsTropGrands != nullptr ? erreur.what() : MEMOIRE);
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
