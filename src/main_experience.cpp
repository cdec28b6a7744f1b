// lapins-experience: the experiment of lapins with its constants and the
// generator's key given at run time, and its outcomes as rows a machine
// reads as well as the report.
#include "commande.h"
#include "experience.h"
#include "fichiersSortie.h"
#include "general.h"
#include "memoire.h"
#include "parametres.h"
#include "version.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A run that could not be completed: status 1.
class Echec : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The command line as given, each argument in its place.
struct Commande
{
    enum Action
    {
        EXECUTER,
        AIDE,
        VERSION
    } action = EXECUTER;
    std::vector<std::pair<std::string, std::string>> constantes; // name, value
    std::vector<std::string> graines;                            // each --graine's value
    struct Demande
    {
        std::string sorte, fichier; // fichier "" for standard output
        bool nomme;                 // "=" was given, even with no file after it
    };
    std::vector<Demande> sorties;
};

struct Sortie
{
    const Sorte* sorte;
    std::string fichier; // "" for standard output
};

// What runs: the experiment, the key, the outputs in the order given.
struct Execution
{
    Reglage reglage;
    std::vector<Sortie> sorties;
};

// --graine and --sortie, their value after '=' or as the next argument.
void lireOption(const std::string& argument, int argc, char** argv, int& i, Commande& commande)
{
    const std::size_t egal = argument.find('=');
    const std::string option = argument.substr(0, egal);
    if (option != "--graine" && option != "--sortie")
        throw Refus("unknown option " + option + " (see --help)");
    if (egal == std::string::npos && i + 1 >= argc)
        throw Refus(option + " needs a value (see --help)");
    const std::string valeur = egal != std::string::npos ? argument.substr(egal + 1) : argv[++i];
    if (option == "--graine")
    {
        commande.graines.push_back(valeur);
        return;
    }
    const std::size_t egalFichier = valeur.find('=');
    const bool nomme = egalFichier != std::string::npos;
    commande.sorties.push_back({valeur.substr(0, egalFichier), nomme ? valeur.substr(egalFichier + 1) : "", nomme});
}

Commande lireCommande(int argc, char** argv)
{
    Commande commande;
    for (int i = 1; i < argc; i++)
    {
        const std::string argument = argv[i];
        const std::string option = argument.substr(0, argument.find('='));
        if (argument == "-h" || option == "--help" || option == "--version")
        {
            commande.action = option == "--version" ? Commande::VERSION : Commande::AIDE;
            return commande;
        }
        if (argument.compare(0, 2, "--") == 0)
        {
            lireOption(argument, argc, argv, i, commande);
            continue;
        }
        commande.constantes.push_back(lireAffectation(argument));
    }
    return commande;
}

std::string nomDe(const Sortie& sortie)
{
    return sortie.fichier.empty() ? "standard output" : sortie.fichier;
}

void verifierSorties(const Commande& commande, Execution& execution)
{
    std::set<std::string> donnees;
    for (const Commande::Demande& demande : commande.sorties)
    {
        const std::string valeur = demande.sorte + (demande.nomme ? "=" + demande.fichier : "");
        if (sorte(demande.sorte) == nullptr)
            throw Refus("--sortie " + valeur + ": unknown sort '" + demande.sorte + "' (" + listeDesSortes() + ")");
        if (demande.nomme && demande.fichier.empty())
            throw Refus("--sortie " + valeur + ": no file named after '='");
        if (!donnees.insert(demande.sorte).second)
            throw Refus("--sortie " + demande.sorte + " is given twice");
        execution.sorties.push_back({sorte(demande.sorte), demande.fichier});
    }
    if (execution.sorties.empty())
        execution.sorties.push_back({sorte("rapport"), ""});
    std::vector<std::string> fichiers;
    for (const Sortie& sortie : execution.sorties)
        fichiers.push_back(sortie.fichier);
    const MemeFichier meme = chercherMemeFichier(fichiers);
    if (!meme.trouve)
        return;
    const Sortie& a = execution.sorties[meme.premier];
    const Sortie& b = execution.sorties[meme.second];
    const std::string deux = "--sortie " + std::string(a.sorte->nom) + " and --sortie " + b.sorte->nom;
    if (a.fichier.empty() && b.fichier.empty())
        throw Refus(deux + " both on standard output: name a file for all but one");
    throw Refus(deux + " both to " + nomDe(b) + (nomDe(a) != nomDe(b) ? ", which is " + nomDe(a) : ""));
}

// Every check of the arguments together, before anything is opened.
Execution verifierCommande(const Commande& commande)
{
    Execution execution{lireReglage(commande.constantes, commande.graines), {}};
    verifierSorties(commande, execution);
    return execution;
}

// A probability as the report prints it.
std::string reel(float valeur)
{
    std::ostringstream texte;
    texte << static_cast<double>(valeur);
    return texte.str();
}

// Lines after the first indented as that one.
std::string indenter(const char* texte, std::size_t largeur)
{
    std::string resultat;
    for (const char* c = texte; *c != '\0'; c++)
        resultat += *c == '\n' ? "\n" + std::string(largeur, ' ') : std::string(1, *c);
    return resultat;
}

std::string aide()
{
    const experience_t e = EXPERIENCECONFIGUREE;
    std::string texte = std::string("usage: ") + PROGRAMME +
                        " [CONSTANTE=valeur ...] [--graine K1,K2,...] [--sortie SORTE[=FICHIER] ...]\n" + R"(
Runs the experiment of lapins with the constants given, the others keeping
this build's values, and writes its outcomes. Constants and options in any
order.

  CONSTANTE=valeur   one of the experiment constants, read by the same
                     rules as the configure step:
)";
    texte += "                       NBREXECUTIONSPOURSTATISTIQUEFIABLE=" +
             std::to_string(e.NBREXECUTIONSPOURSTATISTIQUEFIABLE) +
             "\n                       NBRBEBESLAPINSINITIAUX=" + std::to_string(e.NBRBEBESLAPINSINITIAUX) +
             "\n                       NBRMOISEXPERIENECE=" + std::to_string(e.NBRMOISEXPERIENECE) +
             "\n                       MINPETITS=" + std::to_string(e.MINPETITS) +
             "  MAXPETITS=" + std::to_string(e.MAXPETITS) + "\n";
    texte += "                       PROBAPROCREATION=" + reel(e.PROBAPROCREATION) +
             "  PROBASEXEFEMININ=" + reel(e.PROBASEXEFEMININ) + "\n";
    texte += R"(                     monthly survival by age before the month (single
                     precision, each in [0, 1]):
                       IMMATURE          until the age of maturity
                       MATURE            from maturity to 119 months
                       ONZIEMEANNEE      120 to 131    DOUXIEMEANNEE     132 to 143
                       TREIZIEMEANNEE    144 to 155    QUATORZIEMEANNEE  156 to 167
                       QUINZIEMEANNEE    168 to 179
                     from 180 months on no rabbit survives (SEIZIEMEANNEE,
                     0); the ages of the bands are fixed;
                     age of maturity, cumulative probabilities of 5, 6 and
                     7 months (double precision, in [0, 1], not decreasing;
                     every draw above the last gives 8 months):
                       CINQMOIS  SIXMOISOUMOINS  SEPTMOISOUMOINS
                     this build's (the text it was configured with):
)";
    const char* const taux[][2] = {
        {"IMMATURE", "MATURE"},      {"ONZIEMEANNEE", "DOUXIEMEANNEE"}, {"TREIZIEMEANNEE", "QUATORZIEMEANNEE"},
        {"QUINZIEMEANNEE", nullptr}, {"CINQMOIS", "SIXMOISOUMOINS"},    {"SEPTMOISOUMOINS", nullptr}};
    for (const auto& ligne : taux)
    {
        texte += "                       " + std::string(ligne[0]) + "=" + texteConfigure(ligne[0]);
        if (ligne[1] != nullptr)
            texte += "  " + std::string(ligne[1]) + "=" + texteConfigure(ligne[1]);
        texte += "\n";
    }
    texte += R"(  --graine K1,K2,...  the generator's key (init_by_array), 1 to 624 words,
                     each decimal or 0x hexadecimal, at most 2^32 - 1;
                     by default 0x123,0x234,0x345,0x456, the key of lapins
  --sortie SORTE[=FICHIER]
                     writes that output to FICHIER, or to standard output
                     when no file is named (one sort at most); repeatable.
                     Without --sortie, the report on standard output.
                     A file is written whole or not at all: it takes its
                     name once the run is over. The sorts:
)";
    for (const Sorte& s : SORTES)
        texte += "                       " + std::string(s.nom) + std::string(14 - std::strlen(s.nom), ' ') +
                 indenter(s.aide, 37) + "\n";
    texte += "                     With only theorie, croissance and sensibilite, no\n                     replication "
             "runs.\n";
    return texte + R"(  -h, --help         this help
  --version          the version, the revision and the kernel set this
                     machine runs

Exit status: 0 when every output was written whole; 1 when memory ran out or
an output could not be written; 2 for a bad argument, before anything runs.
A run that fails or is stopped by a signal replaces no file.
)";
}

// Standard output for --help and --version.
void ecrire(const std::string& texte, const char* quoi)
{
    FluxDescripteur sortie(1);
    sortie << texte;
    sortie.flush();
    if (!sortie)
        throw Echec(std::string("cannot write ") + quoi + " to standard output: " + std::strerror(sortie.cause()));
}

// Opens every output or none, runs, and puts the files in place once all of
// them are whole.
void executer(const Execution& execution, std::time_t begin)
{
    std::vector<std::string> fichiers;
    for (const Sortie& sortie : execution.sorties)
        fichiers.push_back(sortie.fichier);
    try
    {
        FichiersSortie ouverts(fichiers);
        sorties_t sorties{};
        for (std::size_t i = 0; i < execution.sorties.size(); i++)
            sorties.*(execution.sorties[i].sorte->flux) = &ouverts.flux(i);
        try
        {
            executerExperience(execution.reglage.experience, execution.reglage.cle, sorties, __DATE__, __TIME__, begin);
        }
        catch (const ErreurEcriture& erreur)
        {
            for (std::size_t i = 0; i < execution.sorties.size(); i++)
                if (execution.sorties[i].sorte->nom == std::string(erreur.what()))
                    throw ErreurFichier{i, ouverts.cause(i)};
            throw;
        }
        ouverts.achever();
    }
    catch (const ErreurFichier& erreur)
    {
        const Sortie& sortie = execution.sorties[erreur.indice];
        throw Echec(std::string("cannot write ") + sortie.sorte->quoi +
                    (sortie.fichier.empty() ? " to standard output" : " to " + sortie.fichier) +
                    (erreur.cause != 0 ? ": " + texteCause(sortie.fichier, erreur.cause) : ""));
    }
}

// Every failure's message and status, in one place.
int statutDeLErreur()
{
    std::string message;
    int statut = 1;
    try
    {
        throw;
    }
    catch (const Refus& refus)
    {
        message = refus.what();
        statut = 2;
    }
    catch (const Echec& echec)
    {
        message = echec.what();
    }
    catch (const ErreurMemoireResultats& erreur)
    {
        message = erreur.what();
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << PROGRAMME << ": " << MEMOIRE << "\n"; // no std::string, with no memory left
        return 1;
    }
    catch (const std::exception& autre)
    {
        message = autre.what();
    }
    std::cerr << PROGRAMME << ": " << message << "\n";
    return statut;
}
} // namespace

int main(int argc, char** argv)
{
    const std::time_t begin = std::time(nullptr);
    preparerSignaux();
    // Not even the little for an exception: said without throwing one.
    if (!reserverSecours())
    {
        std::cerr << PROGRAMME << ": " << MEMOIRE << "\n";
        return 1;
    }
    try
    {
        const Commande commande = lireCommande(argc, argv);
        if (commande.action == Commande::AIDE)
            ecrire(aide(), "the help");
        else if (commande.action == Commande::VERSION)
            ecrire(texteVersion(PROGRAMME), "the version");
        else
            executer(verifierCommande(commande), begin);
        return 0;
    }
    catch (...)
    {
        return statutDeLErreur();
    }
}
