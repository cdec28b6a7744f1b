// lapins-experience: the experiment of lapins with its constants and the
// generator's key given at run time, and its outcomes as rows a machine
// reads as well as the report.
#include "experience.h"
#include "general.h"
#include "memoire.h"
#include "parametres.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{
const char* const PROGRAMME = "lapins-experience";

const char* const USAGE =
    "usage: lapins-experience [CONSTANTE=valeur ...] [--graine K1,K2,...] [--sortie SORTE[=FICHIER] ...]\n";

void aide()
{
    std::cout << USAGE << R"(
Runs the experiment of lapins with the constants given, the others keeping
this build's values, and writes its outcomes. Constants and options in any
order.

  CONSTANTE=valeur   one of the seven experiment constants, read by the same
                     rules as the configure step:
)";
    const experience_t e = EXPERIENCECONFIGUREE;
    std::cout << "                       NBREXECUTIONSPOURSTATISTIQUEFIABLE=" << e.NBREXECUTIONSPOURSTATISTIQUEFIABLE
              << "\n                       NBRBEBESLAPINSINITIAUX=" << e.NBRBEBESLAPINSINITIAUX
              << "\n                       NBRMOISEXPERIENECE=" << e.NBRMOISEXPERIENECE
              << "\n                       MINPETITS=" << e.MINPETITS << "  MAXPETITS=" << e.MAXPETITS
              << "\n                       PROBAPROCREATION=" << static_cast<double>(e.PROBAPROCREATION)
              << "  PROBASEXEFEMININ=" << static_cast<double>(e.PROBASEXEFEMININ) << "\n";
    std::cout << R"(  --graine K1,K2,...  the generator's key (init_by_array), 1 to 624 words,
                     each decimal or 0x hexadecimal, at most 2^32 - 1;
                     by default 0x123,0x234,0x345,0x456, the key of lapins
  --sortie SORTE[=FICHIER]
                     writes that output to FICHIER, or to standard output
                     when no file is named (one sort at most); repeatable.
                     Without --sortie, the report on standard output.
                     The sorts:
                       rapport       the report lapins prints, footer included
                       resume        CSV, one row: moyenneLapinsVivants,
                                     proportionPerdurationEspece,
                                     nombreDisparitionEspece,
                                     borneInfConfidenceInterval,
                                     borneSupConfidenceInterval
                       replications  CSV, a row a replication:
                                     replication,vivants,morts,naissances,tirages
                       mois          CSV, a row a month of each replication,
                                     month 0 the start:
                                     replication,mois,vivants,naissances,morts,
                                     femelles,femellesMatures, then the living
                                     by their next test's band: immatures,
                                     matures,onziemeAnnee,douxiemeAnnee,
                                     treiziemeAnnee,quatorziemeAnnee,
                                     quinziemeAnnee,seiziemeAnnee
                       theorie       CSV, a row a month, months 0 to the last:
                                     the exact expectations of one replication,
                                     mois,vivants,ecartTypeVivants,naissances,
                                     morts,probabiliteExtinction
                       croissance    CSV, one row: the life cycle's growth,
                                     lambda,R0,tempsGeneration,
                                     probabiliteExtinctionUltime
                     With only theorie and croissance, no replication runs.
  --help             this help

Exit status: 0 when every output was written whole; 1 when memory ran out or
an output could not be written; 2 for a bad argument, before anything runs.
)";
}

int memoireInsuffisante()
{
    std::cout.flush();
    std::cerr << PROGRAMME
              << " : mémoire insuffisante pour loger la population de lapins ; "
                 "simulation interrompue, aucun résultat n'est fiable\n";
    return 1;
}

// A bad argument: nothing has run.
int refuser(const std::string& pourquoi)
{
    std::cerr << PROGRAMME << ": " << pourquoi << "\n";
    return 2;
}

bool estSorte(const std::string& sorte)
{
    return sorte == "rapport" || sorte == "resume" || sorte == "replications" || sorte == "mois" ||
           sorte == "theorie" || sorte == "croissance";
}

// The path as the system would reach it, to tell one file named twice.
std::string cheminReel(const std::string& fichier)
{
    std::error_code erreur;
    const std::filesystem::path chemin = std::filesystem::weakly_canonical(fichier, erreur);
    return erreur ? fichier : chemin.string();
}
} // namespace

int main(int argc, char** argv)
{
    const std::time_t begin = std::time(nullptr);
    if (!reserverSecours())
        return memoireInsuffisante();
    experience_t experience = EXPERIENCECONFIGUREE;
    std::vector<unsigned long> cle(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT);
    std::map<std::string, std::string> fichiers; // sort, file ("" for standard output), in no order
    std::vector<std::string> ordre;              // the sorts, in the order given
    std::set<std::string> donnees;               // the constants given

    try
    {
        for (int i = 1; i < argc; i++)
        {
            const std::string argument = argv[i];
            std::string option = argument;
            std::string valeur;
            bool avecValeur = false;
            if (argument.compare(0, 2, "--") == 0)
            {
                const std::size_t egal = argument.find('=');
                if (egal != std::string::npos)
                {
                    option = argument.substr(0, egal);
                    valeur = argument.substr(egal + 1);
                    avecValeur = true;
                }
                if (option == "--help")
                {
                    aide();
                    std::cout.flush();
                    return std::cout ? 0 : 1;
                }
                if (option != "--graine" && option != "--sortie")
                    return refuser("unknown option " + option + " (see --help)");
                if (!avecValeur)
                {
                    if (i + 1 >= argc)
                        return refuser(option + " needs a value (see --help)");
                    valeur = argv[++i];
                }
                if (option == "--graine")
                {
                    const std::string erreur = lireCle(valeur, cle);
                    if (!erreur.empty())
                        return refuser(erreur);
                    continue;
                }
                const std::size_t egalFichier = valeur.find('=');
                const std::string sorte = valeur.substr(0, egalFichier);
                const std::string fichier = egalFichier == std::string::npos ? "" : valeur.substr(egalFichier + 1);
                if (!estSorte(sorte))
                    return refuser("--sortie " + valeur + ": unknown sort '" + sorte +
                                   "' (rapport, resume, replications, mois, theorie or croissance)");
                if (egalFichier != std::string::npos && fichier.empty())
                    return refuser("--sortie " + valeur + ": no file named after '='");
                if (fichiers.count(sorte) > 0)
                    return refuser("--sortie " + sorte + " is given twice");
                fichiers[sorte] = fichier;
                ordre.push_back(sorte);
                continue;
            }
            const std::size_t egal = argument.find('=');
            if (egal == std::string::npos || egal == 0)
                return refuser("unexpected argument '" + argument +
                               "': expected CONSTANTE=valeur or an option (see --help)");
            const std::string nom = argument.substr(0, egal);
            if (donnees.count(nom) > 0)
                return refuser(nom + " is given twice");
            const std::string erreur = lireConstante(experience, nom, argument.substr(egal + 1));
            if (!erreur.empty())
                return refuser(erreur);
            donnees.insert(nom);
        }
        const std::string erreur = verifierExperience(experience);
        if (!erreur.empty())
            return refuser(erreur);

        if (ordre.empty())
        {
            fichiers["rapport"] = "";
            ordre.push_back("rapport");
        }
        std::map<std::string, std::string> sorteDuFichier;
        for (const std::string& sorte : ordre)
        {
            const std::string& fichier = fichiers[sorte];
            const std::string cle = fichier.empty() ? "" : cheminReel(fichier);
            if (sorteDuFichier.count(cle) > 0)
                return refuser(fichier.empty() ? "--sortie " + sorteDuFichier[cle] + " and --sortie " + sorte +
                                                     " both on standard output: name a file for all but one"
                                               : "--sortie " + sorteDuFichier[cle] + " and --sortie " + sorte +
                                                     " both to " + fichier);
            sorteDuFichier[cle] = sorte;
        }
    }
    catch (const std::bad_alloc&)
    {
        return memoireInsuffisante();
    }

    // Where each output goes; a file that cannot be opened stops the run
    // before it starts.
    std::vector<std::unique_ptr<std::ofstream>> ouverts;
    std::map<std::string, std::ostream*> flux;
    // "impossible d'écrire" what, where.
    const auto ecrit = [&](const std::string& sorte)
    {
        const std::string quoi = sorte == "rapport"        ? "le rapport"
                                 : sorte == "resume"       ? "le résumé"
                                 : sorte == "replications" ? "les lignes des réplications"
                                 : sorte == "mois"         ? "les lignes des mois"
                                 : sorte == "theorie"      ? "les lignes de la théorie"
                                                           : "la ligne de croissance";
        return quoi + (fichiers[sorte].empty() ? " sur la sortie standard" : " dans " + fichiers[sorte]);
    };
    int statut = 0;
    try
    {
        for (const std::string& sorte : ordre)
        {
            if (fichiers[sorte].empty())
            {
                flux[sorte] = &std::cout;
                continue;
            }
            ouverts.push_back(std::make_unique<std::ofstream>(fichiers[sorte], std::ios::out | std::ios::trunc));
            if (!*ouverts.back())
            {
                std::cerr << PROGRAMME << " : impossible d'écrire " << ecrit(sorte) << " : " << std::strerror(errno)
                          << "\n";
                return 1;
            }
            flux[sorte] = ouverts.back().get();
        }
        const auto fluxDe = [&](const char* sorte) { return flux.count(sorte) > 0 ? flux[sorte] : nullptr; };
        executerExperience(experience, cle,
                           sorties_t{fluxDe("rapport"), fluxDe("resume"), fluxDe("replications"), fluxDe("mois"),
                                     fluxDe("theorie"), fluxDe("croissance")},
                           __DATE__, __TIME__, begin);
    }
    catch (const std::bad_alloc&)
    {
        statut = memoireInsuffisante();
    }
    catch (const ErreurEcriture& erreur)
    {
        std::cerr << PROGRAMME << " : impossible d'écrire " << ecrit(erreur.what()) << "\n";
        statut = 1;
    }

    // Exit 0 only once every output has reached its file whole.
    for (const std::string& sorte : ordre)
    {
        std::ostream* sortie = flux[sorte];
        if (sortie == nullptr)
            continue;
        sortie->flush();
        if (sortie != &std::cout)
            static_cast<std::ofstream*>(sortie)->close();
        if (!*sortie && statut == 0)
        {
            std::cerr << PROGRAMME << " : impossible d'écrire " << ecrit(sorte) << "\n";
            statut = 1;
        }
    }
    return statut;
}
