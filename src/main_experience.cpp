// lapins-experience: the experiment of lapins with its constants and the
// generator's key given at run time, and its outcomes as rows a machine
// reads as well as the report.
#include "commande.h"
#include "demographie.h"
#include "description.h"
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

#include <unistd.h>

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
    // EXECUTER is what stays when no argument asks for another action; main reads this field to
    // decide whether the rest of the command is checked and run at all.
    enum Action
    {
        EXECUTER,
        AIDE,
        VERSION,
        DESCRIPTION,
        VERIFIER
    } action = EXECUTER;
    std::vector<std::pair<std::string, std::string>> constantes; // name, value
    std::vector<std::string> graines;                            // each --graine's value
    std::vector<std::string> seuils;                             // each --seuils' value
    // One --sortie as typed, before any check: the sort is still plain text here and may be
    // unknown. verifierSorties turns each of these into a Sortie or refuses it.
    struct Demande
    {
        std::string sorte, fichier; // fichier "" for standard output
        bool nomme;                 // "=" was given, even with no file after it
    };
    std::vector<Demande> sorties;
};

// A request once accepted: the pointer is never null, since verifierSorties refuses an unknown
// sort before it stores one.
struct Sortie
{
    const Sorte* sorte;
    std::string fichier; // "" for standard output
};

// What runs: the experiment, the key, the outputs in the order given, the
// thresholds of quasi-extinction.
struct Execution
{
    Reglage reglage;
    // An output's place here is also its place among the file names and streams in executer, and
    // it is how a write error is traced back to its sort.
    std::vector<Sortie> sorties;
    std::vector<int> seuils;
};

// --graine, --seuils and --sortie, their value after '=' or as the next
// argument.
void lireOption(const std::string& argument, int argc, char** argv, int& i, Commande& commande)
{
    const std::size_t egal = argument.find('=');
    const std::string option = argument.substr(0, egal);
    // Judged before the value is looked for, so that an unknown option given last is called
    // unknown, not short of a value.
    if (option != "--graine" && option != "--sortie" && option != "--seuils")
        throw Refus("unknown option " + option + " (see --help)");
    if (egal == std::string::npos && i + 1 >= argc)
        throw Refus(option + " needs a value (see --help)");
    // i is the caller's loop index: stepping it here keeps the value from being read again as an
    // argument of its own. "--graine=" passes with an empty value, as only a missing one is
    // refused above.
    const std::string valeur = egal != std::string::npos ? argument.substr(egal + 1) : argv[++i];
    if (option == "--graine" || option == "--seuils")
    {
        (option == "--graine" ? commande.graines : commande.seuils).push_back(valeur);
        return;
    }
    // The first '=' separates sort and file, so a file name may hold others: "--sortie
    // rapport=a=b" gives the sort "rapport" and the file "a=b".
    const std::size_t egalFichier = valeur.find('=');
    const bool nomme = egalFichier != std::string::npos;
    commande.sorties.push_back({valeur.substr(0, egalFichier), nomme ? valeur.substr(egalFichier + 1) : "", nomme});
}

// Goes left to right and stops at the first option that is an action of its own. What comes before
// it has already been read and may be refused; what comes after is ignored: "--help --foo" prints
// the help, "--foo --help" is a refusal.
Commande lireCommande(int argc, char** argv)
{
    Commande commande;
    for (int i = 1; i < argc; i++)
    {
        const std::string argument = argv[i];
        // The part before '=', or the whole argument when it has none, so that "--help=x" is still
        // taken as --help.
        const std::string option = argument.substr(0, argument.find('='));
        if (option == "--verifier")
        {
            // argc counts the program's name too: 2 means that --verifier stands alone.
            if (argc != 2)
                throw Refus("--verifier reads its points on standard input: no other argument");
            commande.action = Commande::VERIFIER;
            return commande;
        }
        if (argument == "-h" || option == "--help" || option == "--version" || option == "--description")
        {
            commande.action = option == "--version"       ? Commande::VERSION
                              : option == "--description" ? Commande::DESCRIPTION
                                                          : Commande::AIDE;
            return commande;
        }
        if (argument.compare(0, 2, "--") == 0)
        {
            lireOption(argument, argc, argv, i, commande);
            continue;
        }
        // Whatever does not start with two dashes is taken for a constant, a lone "-x" included.
        commande.constantes.push_back(lireAffectation(argument));
    }
    return commande;
}

std::string nomDe(const Sortie& sortie)
{
    return sortie.fichier.empty() ? "standard output" : sortie.fichier;
}

// Fills execution.sorties from the requests, in their order, then makes sure that no two of them
// end in the same place. It throws Refus at the first fault found.
void verifierSorties(const Commande& commande, Execution& execution)
{
    std::set<std::string> donnees;
    for (const Commande::Demande& demande : commande.sorties)
    {
        // The value as it was typed, for the messages: nomme puts the '=' back even when nothing
        // followed it.
        const std::string valeur = demande.sorte + (demande.nomme ? "=" + demande.fichier : "");
        if (sorte(demande.sorte) == nullptr)
            throw Refus("--sortie " + valeur + ": unknown sort '" + demande.sorte + "' (" + listeDesSortes() + ")");
        // An empty file name means standard output from here on, so "rapport=" has to stop here or
        // it would quietly be printed there.
        if (demande.nomme && demande.fichier.empty())
            throw Refus("--sortie " + valeur + ": no file named after '='");
        // insert's second is false when the sort was already in the set. A sort has a single
        // stream in sorties_t, so a second request would take the first one's place.
        if (!donnees.insert(demande.sorte).second)
            throw Refus("--sortie " + demande.sorte + " is given twice");
        execution.sorties.push_back({sorte(demande.sorte), demande.fichier});
    }
    // The default is added before the comparison of files and before verifierSeuils, as both go
    // through this list.
    if (execution.sorties.empty())
        execution.sorties.push_back({sorte("rapport"), ""});
    std::vector<std::string> fichiers;
    for (const Sortie& sortie : execution.sorties)
        fichiers.push_back(sortie.fichier);
    // The two places found may bear different names, which is why the last message below gives
    // both when they differ.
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

// --seuils, which only quasi-extinction takes, and what it can be worked
// out for.
void verifierSeuils(const Commande& commande, Execution& execution)
{
    // Set by the sorts accepted, not by the text of the command line, so verifierSorties must have
    // run first.
    bool quasiExtinction = false;
    for (const Sortie& sortie : execution.sorties)
        quasiExtinction = quasiExtinction || std::string(sortie.sorte->nom) == "quasiextinction";
    execution.seuils = lireSeuilsDemandes(commande.seuils, quasiExtinction, execution.reglage.experience);
}

// Every check of the arguments together, before anything is opened.
Execution verifierCommande(const Commande& commande)
{
    // The settings come first because the thresholds are checked against the experiment they hold.
    // With several faults, the first met in this order is the one reported.
    Execution execution{lireReglage(commande.constantes, commande.graines), {}, {}};
    verifierSorties(commande, execution);
    verifierSeuils(commande, execution);
    return execution;
}

// The words of texte in lines of at most largeur characters, each after
// retrait spaces, the first one's too.
std::string envelopper(const std::string& texte, std::size_t retrait, std::size_t largeur = 78)
{
    std::istringstream mots(texte);
    std::string resultat, ligne, mot;
    while (mots >> mot)
    {
        // The 1 is the space before the word. With retrait 27 and largeur 78, a line holds 51
        // characters of text. A longer word is not cut: it gets a line to itself, since an empty
        // line is never closed.
        if (!ligne.empty() && retrait + ligne.size() + 1 + mot.size() > largeur)
        {
            resultat += std::string(retrait, ' ') + ligne + "\n";
            ligne.clear();
        }
        ligne += (ligne.empty() ? "" : " ") + mot;
    }
    return resultat + (ligne.empty() ? "" : std::string(retrait, ' ') + ligne + "\n");
}

// Each constant with this build's value, then what it is, and a whole
// number's bounds.
std::string aideConstantes()
{
    std::string texte;
    for (const FicheConstante& c : fichesDesConstantes())
    {
        const std::string bornes = c.sorte == "entier" ? " (" + c.minimum + " to " + c.maximum + ")" : "";
        texte += std::string(23, ' ') + c.nom + "=" + c.defaut + "\n" + envelopper(c.sens + bornes, 27);
    }
    return texte;
}

// Each sort, what it holds and its columns.
std::string aideSortes()
{
    std::string texte;
    for (const Sorte& s : SORTES)
    {
        std::string colonnes = s.colonnes;
        // virgule++ hands replace the comma's place, then steps past it, so the next search cannot
        // find the same comma again: in "a,b" the comma is at 1 and the search resumes at 2, on
        // the space just added.
        for (std::size_t virgule = colonnes.find(','); virgule != std::string::npos;
             virgule = colonnes.find(',', virgule))
            colonnes.replace(virgule++, 1, ", ");
        colonnes = colonnes.empty() ? "" : " Columns: " + colonnes + ".";
        const std::string description = envelopper(std::string(s.aide) + "." + colonnes, 37);
        // The description's first line already starts with 37 spaces, and the name takes the place
        // of as many as it is long. With its 23 spaces of margin, a name of up to 12 characters
        // leaves the two spaces wanted (23 + 12 + 2 = 37); a longer one gets its own line.
        const std::string nom = std::string(23, ' ') + s.nom;
        // The name in the margin of the first line, where it fits.
        texte += nom.size() + 2 <= 37 ? nom + description.substr(nom.size()) : nom + "\n" + description;
    }
    return texte;
}

std::string aide()
{
    std::string texte =
        std::string("usage: ") + PROGRAMME +
        " [CONSTANTE=valeur ...] [--graine K1,K2,...] [--seuils K1,K2,...] [--sortie SORTE[=FICHIER] ...]\n" + R"(
Runs the experiment of lapins with the constants given, the others keeping
this build's values, and writes its outcomes. Constants and options in any
order.

  CONSTANTE=valeur   one of the experiment constants, read by the same
                     rules as the configure step; this build's value after
                     each name (as it was configured):
)";
    texte += aideConstantes();
    texte += R"(                     whole numbers in plain decimal digits; the others are
                     decimal numbers in [0, 1] (0.25, .5, 2.5e-1): the
                     probabilities become the nearest float, the cumulative
                     ones (CINQMOIS, SIXMOISOUMOINS, SEPTMOISOUMOINS) the
                     nearest double and do not decrease in this order; from
                     180 months on no rabbit survives (SEIZIEMEANNEE, 0),
                     and the ages of the bands are fixed.
  --graine K1,K2,...  the generator's key (init_by_array), 1 to 624 words,
                     each decimal or 0x hexadecimal, at most 2^32 - 1;
                     by default )" +
             texteCleParDefaut() + R"(, the key of lapins
  --seuils K1,K2,...  the thresholds of --sortie quasiextinction, whole
                     numbers from 0 to )" +
             std::to_string(SEUILMAX) + R"(, each once; by default
                     0,1,2,5,10,20,50
  --sortie SORTE[=FICHIER]
                     writes that output to FICHIER, or to standard output
                     when no file is named (one sort at most); repeatable.
                     Without --sortie, the report on standard output.
                     A file is written whole or not at all: it takes its
                     name once the run is over. The sorts:
)";
    texte += aideSortes();
    // Gathered from the table of sorts, so that the sentence follows when a sort is added or its
    // exacte flag changes.
    std::string exactes;
    for (const Sorte& s : SORTES)
        if (s.exacte)
            exactes += (exactes.empty() ? "" : ", ") + std::string(s.nom);
    texte += envelopper("With only the exact sorts (" + exactes + "), no replication runs.", 21);
    return texte + R"(  --description      what the program reads and writes, as JSON: the
                     constants, the sorts and their columns, the default
                     key, the Student quantiles of the report
  --verifier         checks points instead of running: reads one a line on
                     standard input, its words as a command line's
                     (CONSTANTE=valeur ..., --graine K1,K2,...), and writes
                     a line for each as it comes: "ok" and the words given
                     in their one spelling (0180 as 180, .50 as 0.5, the
                     key's words in decimal), or "refused: " and the
                     message a run of them would give ("refused together: "
                     when each word alone would be taken)
  -h, --help         this help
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
    // Text may still be waiting in the stream: its state tells whether everything was written only
    // after this.
    sortie.flush();
    if (!sortie)
        throw Echec(std::string("cannot write ") + quoi + " to standard output: " + std::strerror(sortie.cause()));
}

// --verifier: a verdict a line of standard input, as the lines come, so that
// a client may write a point and read its verdict, and a grid of a hundred
// million points costs one process and a line of memory. What was read is
// written out before the program waits for more.
void verifierLesPoints()
{
    FluxDescripteur sortie(1);
    // Outlives each read, as a line may be split between two: after "A=1\nB" then "=2\n", the
    // first read gives the verdict on "A=1" and leaves "B", which the second completes to "B=2".
    std::string ligne;
    char tampon[1 << 16];
    for (;;)
    {
        sortie.flush();
        // Leaves the loop without throwing: the test after it reports the failure, the same as for
        // the last flush.
        if (!sortie)
            break;
        // read returns what has already arrived instead of waiting for the buffer to fill, which a
        // client sending one point at a time depends on. A signal that interrupts it is no error,
        // and the read is tried again.
        const ssize_t lus = read(0, tampon, sizeof tampon);
        if (lus < 0 && errno == EINTR)
            continue;
        if (lus < 0)
            throw Echec(std::string("cannot read the points from standard input: ") + std::strerror(errno));
        if (lus == 0)
            break;
        for (ssize_t i = 0; i < lus; i++)
        {
            if (tampon[i] != '\n')
            {
                ligne += tampon[i];
                continue;
            }
            sortie << verdictDuPoint(ligne) << '\n';
            ligne.clear();
        }
    }
    // A last line without a newline still gets its verdict. Input that ends with a newline leaves
    // nothing here, so no extra verdict is written.
    if (!ligne.empty())
        sortie << verdictDuPoint(ligne) << '\n';
    sortie.flush();
    if (!sortie)
        throw Echec(std::string("cannot write the verdicts to standard output: ") + std::strerror(sortie.cause()));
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
        // Each sort carries a pointer to the member of sorties_t that is its stream. The members
        // of sorts not asked for stay null from the initialisation above.
        for (std::size_t i = 0; i < execution.sorties.size(); i++)
            sorties.*(execution.sorties[i].sorte->flux) = &ouverts.flux(i);
        try
        {
            executerExperience(execution.reglage.experience, execution.reglage.cle, sorties, __DATE__, __TIME__, begin,
                               nullptr, execution.seuils);
        }
        catch (const ErreurEcriture& erreur)
        {
            // The error names only the stream that failed; comparing addresses gives its index.
            // The ErreurFichier thrown here goes to the outer handler, which words the message.
            for (std::size_t i = 0; i < execution.sorties.size(); i++)
                if (&ouverts.flux(i) == erreur.flux)
                    throw ErreurFichier{i, ouverts.cause(i)};
            throw;
        }
        // Reached only when the whole experiment has run without an exception; any failure before
        // it leaves this block with the files not put in place.
        ouverts.achever();
    }
    catch (const ErreurFichier& erreur)
    {
        // A cause of 0 means that no system error is known, and the message then ends at the
        // output's name.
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
        // Throws again the exception being handled, to sort it by type. This function may
        // therefore be called only from inside a catch: with no exception in flight, the program
        // would end on std::terminate.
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
        // Must stay last: handlers are tried in order, and this one would also catch the Echec and
        // std::bad_alloc above it, both derived from std::exception.
        message = autre.what();
    }
    std::cerr << PROGRAMME << ": " << message << "\n";
    return statut;
}
} // namespace

int main(int argc, char** argv)
{
    // Taken before anything else, so the start time handed to the experiment comes before the
    // reading and checking of the arguments.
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
        // Inside the try, so that a refused argument gets its message and status 2. The constants'
        // values and the outputs are checked only on the last branch: the other actions never
        // reach verifierCommande.
        const Commande commande = lireCommande(argc, argv);
        if (commande.action == Commande::AIDE)
            ecrire(aide(), "the help");
        else if (commande.action == Commande::VERSION)
            ecrire(texteVersion(PROGRAMME), "the version");
        else if (commande.action == Commande::DESCRIPTION)
            ecrire(description() + "\n", "the description");
        else if (commande.action == Commande::VERIFIER)
            verifierLesPoints();
        else
            executer(verifierCommande(commande), begin);
        return 0;
    }
    catch (...)
    {
        return statutDeLErreur();
    }
}
