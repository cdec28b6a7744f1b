// The explorer's WebAssembly module: lapins-experience's reading of the
// constants and the key, and its execution with every output held in
// memory (sortiesEnMemoire), for the page's script. The page runs it in a
// Web Worker.
#include "commande.h"
#include "decimal.h"
#include "demographie.h"
#include "description.h"
#include "experience.h"
#include "general.h"
#include "memoire.h"
#include "parametres.h"
#include "sortiesEnMemoire.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// Tells the page how far the execution is: rows written, of all there will
// be (rows of months, or else of replications).
EM_JS(void, signalerProgres, (double faits, double total), { Module["progres"](faits, total); });

namespace
{
// A string that counts the rows written to it after the header and tells
// the page of them, 20 times a second at most; for the months' rows, it
// also keeps the column of the living of each, so that the page can draw
// the replications done while the others run.
// Some tenth of a millisecond of the walk in the page.
constexpr double VIVANTSENTRELECTURES = 1e5;

class TamponLignes : public std::stringbuf
{
public:
    // colonne: the index of the column kept, -1 for none.
    TamponLignes(double total, int colonne, std::vector<double>& valeurs)
        : total(total), colonne(colonne), valeurs(valeurs)
    {
    }

protected:
    // The base's xsputn calls overflow for the character that finds the
    // buffer full: counted once, in xsputn.
    int_type overflow(int_type c) override
    {
        if (!dansXsputn && !traits_type::eq_int_type(c, traits_type::eof()))
            compter(c);
        return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; i++)
            compter(s[i]);
        dansXsputn = true;
        const std::streamsize ecrits = std::stringbuf::xsputn(s, n);
        dansXsputn = false;
        return ecrits;
    }

private:
    void compter(int_type c)
    {
        if (c == ',')
            champ++;
        else if (c != '\n')
        {
            if (champ == colonne)
                valeur = 10 * valeur + (c - '0');
            return;
        }
        else
            finDeLigne();
    }
    void finDeLigne()
    {
        if (entete)
            entete = false;
        else
        {
            if (colonne >= 0)
                valeurs.push_back(valeur);
            lignes++;
            vivantsDepuis += valeur;
        }
        champ = 0;
        valeur = 0;
        // The clock is the browser's, a call out of the module: read every
        // line while lines are slow, every few thousand at most when they
        // come by the million. A month takes the time of its living rabbits,
        // which grow month after month: past some of them, it is read
        // whatever the lines, lest the months grow long between two readings.
        if (++depuis < pas && vivantsDepuis < VIVANTSENTRELECTURES)
            return;
        depuis = 0;
        vivantsDepuis = 0;
        const double maintenant = emscripten_get_now();
        if (maintenant - controle < 5)
            pas = std::min(2 * pas, 4096u);
        else if (maintenant - controle > 20)
            pas = std::max(pas / 2, 1u);
        controle = maintenant;
        if (maintenant - dernier >= 50)
        {
            dernier = maintenant;
            signalerProgres(static_cast<double>(lignes), total);
        }
    }
    double total;
    int colonne;
    std::vector<double>& valeurs;
    bool entete = true;
    int champ = 0;
    double valeur = 0;
    unsigned long long lignes = 0;
    double dernier = 0;       // when the page was last told
    double controle = 0;      // when the clock was last read,
    unsigned depuis = 0;      // lines ago,
    unsigned pas = 1;         // of every that many lines
    double vivantsDepuis = 0; // the living of the rows since, which the walk took its time over
    bool dansXsputn = false;
};

// Beyond that many rows of months (some 40 MB), the page leaves them out,
// with its charts of the replications: lapins-experience --sortie mois
// writes them to a file. Beyond that many months, the exact sorts too.
constexpr double LIGNESMOISMAXIMUM = 2e6;

// The sorts that need the replications, those sortes.def does not call
// exact. The exact ones take milliseconds: the page asks for them first, on
// their own, to draw them before the replications end.
bool simulee(const std::string& nom)
{
    for (const DescriptionSorte& s : SORTESDECRITES)
        if (nom == s.nom)
            return !s.exacte;
    return false;
}

// The index of a column in a sort's header.
int indiceColonne(const char* colonnes, const std::string& nom)
{
    std::istringstream entete(colonnes);
    std::string colonne;
    for (int i = 0; std::getline(entete, colonne, ','); i++)
        if (colonne == nom)
            return i;
    return -1;
}

// Past that much work of quasi-extinction (travailQuasiExtinction), some
// seconds here at the last month it is worked out for, the page leaves it to
// the command line, lest the exact curves wait minutes for it.
constexpr double COUTQUASIEXTINCTIONMAXIMUM = 1e10;

std::string resultats[NOMBRESORTES];
bool ecrites[NOMBRESORTES];
std::string texte; // what the last call returns as text
// Of the last execution: the living of each month row written so far,
// replication after replication, and the rows each replication writes (0
// when the months' rows are left out).
std::vector<double> vivantsMois;
double moisParReplication = 0;
double replications = 0;
// Of the last exact figures: the stable structure by age and sex, and why
// quasi-extinction was left out ("" when it was not).
std::string structureParAge;
std::string sansQuasiExtinction;
int seuilLu = -1; // the threshold of the last execution, -1 before one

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

// The page draws one threshold: the largest of the program's.
int seuilParDefaut()
{
    return seuilsParDefaut().back();
}

// The threshold of --seuils=K words, read as lapins-experience reads them.
int lireSeuil(const std::vector<std::string>& valeurs)
{
    if (valeurs.empty())
        return seuilParDefaut();
    if (valeurs.size() > 1)
        throw Refus("--seuils is given twice");
    std::vector<int> seuils;
    const std::string erreur = lireSeuils(valeurs[0], seuils);
    if (!erreur.empty())
        throw Refus(erreur);
    if (seuils.size() != 1)
        throw Refus("--seuils '" + valeurs[0] + "': the explorer draws one threshold");
    return seuils[0];
}

// lapins-experience's reading of CONSTANTE=valeur, --graine=K and
// --seuils=K words: an empty string, or its line refusing them.
std::string lire(const char* arguments, Reglage& reglage, int& seuil)
{
    try
    {
        std::vector<std::pair<std::string, std::string>> constantes;
        std::vector<std::string> graines, seuils;
        for (const std::string& argument : mots(arguments))
        {
            if (argument.compare(0, 9, "--graine=") == 0)
                graines.push_back(argument.substr(9));
            else if (argument.compare(0, 9, "--seuils=") == 0)
                seuils.push_back(argument.substr(9));
            else
                constantes.push_back(lireAffectation(argument));
        }
        reglage = lireReglage(constantes, graines);
        seuil = lireSeuil(seuils);
        return "";
    }
    catch (const Refus& refus)
    {
        return std::string(PROGRAMME) + ": " + refus.what();
    }
}

// "" when the page works out quasi-extinction at that threshold, else why
// not.
std::string quasiExtinctionRefusee(const experience_t& experience, int seuil)
{
    const std::string refus = verifierQuasiExtinction(experience, {seuil});
    if (!refus.empty())
        return refus;
    if (travailQuasiExtinction(experience, seuil) > COUTQUASIEXTINCTIONMAXIMUM)
        return "quasi-extinction at " + std::to_string(seuil) + " over " +
               std::to_string(experience.NBRMOISEXPERIENECE) +
               " months is more work than the page takes on (the months times min(months, " +
               std::to_string(LITIEREMAX + 1) + ") times the threshold plus 1 squared)";
    return "";
}

// The stable structure by age, a row an age: the stable shares of females
// and males of that age and the females' mean reproductive value, weighted
// by their shares; empty fields without a stable structure.
std::string ecrireStructureParAge(const experience_t& experience)
{
    std::vector<double> femelles(NBRAGES, 0.0), males(NBRAGES, 0.0), valeurs(NBRAGES, 0.0);
    for (const structure_t& type : structureParType(experience))
    {
        const std::size_t a = static_cast<std::size_t>(type.age);
        (type.sexe == 1 ? femelles : males)[a] += type.partStable;
        if (type.sexe == 1)
            valeurs[a] += type.partStable * type.valeurReproductive;
    }
    std::string csv = "age,partFemelles,partMales,valeurFemelles\n";
    const auto champ = [](double x) { return std::isnan(x) ? std::string() : doubleVersDecimal(x); };
    for (std::size_t a = 0; a < NBRAGES; a++)
        csv += std::to_string(a) + "," + champ(femelles[a]) + "," + champ(males[a]) + "," +
               (femelles[a] > 0 ? champ(valeurs[a] / femelles[a]) : std::string()) + "\n";
    return csv;
}

// Every output of the last execution forgotten.
void oublier()
{
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
    {
        std::string().swap(resultats[i]);
        ecrites[i] = false;
    }
    std::vector<double>().swap(vivantsMois);
    moisParReplication = 0;
    std::string().swap(structureParAge);
    sansQuasiExtinction.clear();
}

// The execution of explorateurLancer: each sort of its phase that the page
// can hold, in memory.
void executer(const Reglage& reglage, int seuil, bool exactes, std::time_t begin)
{
    const experience_t& experience = reglage.experience;
    if (!reserverSecours())
        throw std::bad_alloc();
    replications = experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE;
    const double mois = static_cast<double>(experience.NBRMOISEXPERIENECE) + 1;
    const double lignesMois = replications * mois;
    const bool avecMois = lignesMois <= LIGNESMOISMAXIMUM;
    const bool avecTheorie = mois <= LIGNESMOISMAXIMUM;
    if (avecMois && !exactes)
    {
        vivantsMois.reserve(static_cast<std::size_t>(lignesMois));
        moisParReplication = mois;
    }
    // The progress: in rows of months, or else of replications.
    const int vivants = avecMois ? indiceColonne(colonnesDe("mois"), "vivants") : -1;
    TamponLignes tampon(avecMois ? lignesMois : replications, vivants, vivantsMois);
    std::stringbuf autres[NOMBRESORTES];
    tampons_t tampons{};
    if (exactes)
        sansQuasiExtinction = avecTheorie ? quasiExtinctionRefusee(experience, seuil) : "";
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
    {
        const std::string nom = SORTES[i].nom;
        // The exact sorts follow every month, but the life cycle's growth;
        // quasi-extinction is left to the command line past its months and
        // its cost.
        if (simulee(nom))
            ecrites[i] = !exactes && (avecMois || nom != "mois");
        else
            ecrites[i] = exactes && (avecTheorie || nom == "croissance") &&
                         (nom != "quasiextinction" || sansQuasiExtinction.empty());
        if (ecrites[i])
            tampons[i] = nom == (avecMois ? "mois" : "replications") ? &tampon : &autres[i];
    }
    executerEnMemoire(reglage, tampons, __DATE__, __TIME__, begin, nullptr, {seuil});
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
        if (ecrites[i])
            resultats[i] = tampons[i]->str();
    if (exactes && avecTheorie)
        structureParAge = ecrireStructureParAge(experience);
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

    // lapins-experience's line refusing those arguments (NAME=value,
    // --graine=K and --seuils=K, one a line), or an empty string.
    EMSCRIPTEN_KEEPALIVE const char* explorateurVerifier(const char* arguments)
    {
        Reglage reglage;
        int seuil = 0;
        texte = lire(arguments, reglage, seuil);
        return texte.c_str();
    }

    // The quasi-extinction threshold of the last execution; before one, or
    // without --seuils, the page's.
    EMSCRIPTEN_KEEPALIVE int explorateurSeuil()
    {
        return seuilLu >= 0 ? seuilLu : seuilParDefaut();
    }

    // Runs the experiment of those arguments as lapins-experience would,
    // with every sort of the exact model (exactes) or else every sort of
    // the replications: 0 when done (explorateurSortie gives each sort
    // written), 1 when memory ran out, 2 for arguments refused; then
    // explorateurMessage says why.
    EMSCRIPTEN_KEEPALIVE int explorateurLancer(const char* arguments, int exactes)
    {
        const std::time_t begin = std::time(nullptr);
        oublier();
        Reglage reglage;
        int seuil = 0;
        texte = lire(arguments, reglage, seuil);
        if (!texte.empty())
            return 2;
        seuilLu = seuil;
        try
        {
            executer(reglage, seuil, exactes != 0, begin);
        }
        catch (const std::bad_alloc& erreur)
        {
            oublier();
            texte = std::string(PROGRAMME) + ": " + messageManqueMemoire(erreur);
            return 1;
        }
        return 0;
    }

    // The months' rows of the last execution, as they are written: how many
    // so far, the living of each (replication after replication), and how
    // many each replication writes (0 when the page leaves them out).
    EMSCRIPTEN_KEEPALIVE double explorateurRangees()
    {
        return static_cast<double>(vivantsMois.size());
    }
    EMSCRIPTEN_KEEPALIVE const double* explorateurVivants()
    {
        return vivantsMois.data();
    }
    EMSCRIPTEN_KEEPALIVE double explorateurMoisParReplication()
    {
        return moisParReplication;
    }
    EMSCRIPTEN_KEEPALIVE double explorateurReplications()
    {
        return replications;
    }

    EMSCRIPTEN_KEEPALIVE const char* explorateurMessage()
    {
        return texte.c_str();
    }

    // Of the last exact figures: the stable structure by age (a CSV, empty
    // when left out with the exact sorts), and why quasi-extinction was left
    // out ("" when it was not, or with the exact sorts).
    EMSCRIPTEN_KEEPALIVE const char* explorateurStructureParAge()
    {
        return structureParAge.c_str();
    }
    EMSCRIPTEN_KEEPALIVE const char* explorateurSansQuasiExtinction()
    {
        return sansQuasiExtinction.c_str();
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
