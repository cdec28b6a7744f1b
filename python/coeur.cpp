// lapins._coeur, the compiled module of the Python package: lapins-experience's
// reading of the constants and the key, its execution with the outputs held
// in memory, in a thread of its own so that the caller can take Ctrl-C
// meanwhile, and the CSV rows of each sort as columns for NumPy.
#include "commande.h"
#include "decimal.h"
#include "description.h"
#include "experience.h"
#include "noyaux.h"
#include "simulation.h"
#include "sortiesEnMemoire.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace
{
// The generator's state is the process's: one execution at a time draws from
// it, from its own seeding to its last replication. Never destroyed: an
// execution given up on Ctrl-C may still hold it while the interpreter ends.
std::mutex& generateur()
{
    static std::mutex* const m = new std::mutex;
    return *m;
}

// One column of a sort's rows: whole numbers when each of its fields is one,
// else doubles when each is a number or empty (NaN), else texts.
struct Colonne
{
    enum Genre
    {
        ENTIERS,
        REELS,
        TEXTES
    } genre = ENTIERS;
    std::string nom;
    std::vector<std::int64_t> entiers;
    std::vector<double> reels;
    std::vector<std::string> textes;
};

// A field of a row: its first character and its length.
struct Champ
{
    const char* debut;
    std::size_t taille;
};

bool lireEntier(Champ champ, std::int64_t& valeur)
{
    const bool negatif = champ.taille > 0 && champ.debut[0] == '-';
    const std::size_t debut = negatif ? 1 : 0;
    if (champ.taille == debut || champ.taille - debut > 19)
        return false;
    std::uint64_t v = 0; // 19 digits fit
    for (std::size_t i = debut; i < champ.taille; i++)
    {
        if (champ.debut[i] < '0' || champ.debut[i] > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(champ.debut[i] - '0');
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    valeur = negatif ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

// As the CSV writes a double (doubleVersDecimal), whatever the locale: an
// empty field is NaN.
bool lireReel(Champ champ, double& valeur)
{
    const bool negatif = champ.taille > 0 && champ.debut[0] == '-';
    const std::string reste(champ.debut + (negatif ? 1 : 0), champ.debut + champ.taille);
    double v = 0;
    if (champ.taille == 0 || reste == "nan")
        v = std::numeric_limits<double>::quiet_NaN();
    else if (reste == "inf")
        v = std::numeric_limits<double>::infinity();
    else if (!decimalVersDouble(reste, v))
        return false;
    valeur = negatif ? -v : v;
    return true;
}

Colonne::Genre genreDe(Champ champ)
{
    std::int64_t entier;
    double reel;
    return lireEntier(champ, entier) ? Colonne::ENTIERS : lireReel(champ, reel) ? Colonne::REELS : Colonne::TEXTES;
}

// The fields of each line after the first, the header, passed to lire.
template <typename Lire>
void parcourirLignes(const std::string& csv, std::size_t nbColonnes, Lire lire)
{
    const char* c = csv.data() + csv.find('\n') + 1;
    const char* const fin = csv.data() + csv.size();
    while (c < fin)
    {
        std::size_t colonne = 0;
        for (const char* debut = c;; c++)
        {
            if (*c != ',' && *c != '\n')
                continue;
            if (colonne >= nbColonnes)
                throw std::logic_error("a row longer than its header");
            lire(colonne++, Champ{debut, static_cast<std::size_t>(c - debut)});
            debut = c + 1;
            if (*c == '\n')
                break;
        }
        c++;
        if (colonne != nbColonnes)
            throw std::logic_error("a row shorter than its header");
    }
}

// A sort's CSV, its header first and each line ended, as columns; read
// twice, to find each column's kind, then its values.
std::vector<Colonne> lireTable(const std::string& csv)
{
    std::vector<Colonne> colonnes;
    const std::size_t finEntete = csv.find('\n');
    if (finEntete == std::string::npos || csv.back() != '\n')
        throw std::logic_error("a sort's rows without their header");
    for (std::size_t debut = 0, i = 0; i <= finEntete; i++)
    {
        if (csv[i] == ',' || i == finEntete)
        {
            colonnes.emplace_back();
            colonnes.back().nom.assign(csv, debut, i - debut);
            debut = i + 1;
        }
    }
    parcourirLignes(csv, colonnes.size(),
                    [&colonnes](std::size_t c, Champ champ)
                    { colonnes[c].genre = std::max(colonnes[c].genre, genreDe(champ)); });
    parcourirLignes(csv, colonnes.size(),
                    [&colonnes](std::size_t c, Champ champ)
                    {
                        Colonne& colonne = colonnes[c];
                        std::int64_t entier = 0;
                        double reel = 0;
                        if (colonne.genre == Colonne::ENTIERS && lireEntier(champ, entier))
                            colonne.entiers.push_back(entier);
                        else if (colonne.genre == Colonne::REELS && lireReel(champ, reel))
                            colonne.reels.push_back(reel);
                        else
                            colonne.textes.emplace_back(champ.debut, champ.taille);
                    });
    return colonnes;
}

// One execution, shared by the Python thread that asked for it and the
// thread that runs it: the first may give up waiting, on Ctrl-C, before the
// second is done.
struct Tache
{
    Reglage reglage;
    std::vector<std::size_t> sortes; // indices in SORTES, in the order asked
    std::vector<int> seuils;         // of quasi-extinction
    std::time_t begin = 0;
    std::atomic<bool> arret{false};
    // What it made: the report's text, the others' columns; or why it failed.
    std::string rapport;
    std::vector<Colonne> tables[NOMBRESORTES];
    std::exception_ptr erreur;
    std::mutex verrou;
    std::condition_variable fin;
    bool finie = false;
};

bool estLeRapport(std::size_t sorte)
{
    return SORTES[sorte].flux == &sorties_t::rapport;
}

// In the execution's own thread. No reserverSecours here: its new-handler
// would be the whole process's, other threads' allocations included.
void executer(Tache& tache)
{
    try
    {
        std::stringbuf tampons[NOMBRESORTES];
        tampons_t pointeurs{};
        std::ostream nul(nullptr);
        sorties_t demandees{};
        for (const std::size_t s : tache.sortes)
        {
            pointeurs[s] = &tampons[s];
            demandees.*(SORTES[s].flux) = &nul;
        }
        std::unique_lock<std::mutex> tirages(generateur(), std::defer_lock);
        if (avecReplications(demandees))
            tirages.lock();
        if (tache.arret.load())
            throw Arret();
        executerEnMemoire(tache.reglage, pointeurs, __DATE__, __TIME__, tache.begin, &tache.arret, tache.seuils);
        if (tirages.owns_lock())
            tirages.unlock();
        for (const std::size_t s : tache.sortes)
        {
            std::string texte = tampons[s].str();
            tampons[s].str(std::string());
            if (estLeRapport(s))
                tache.rapport = std::move(texte);
            else
                tache.tables[s] = lireTable(texte);
        }
    }
    catch (...)
    {
        tache.erreur = std::current_exception();
    }
    std::lock_guard<std::mutex> verrou(tache.verrou);
    tache.finie = true;
    tache.fin.notify_all();
}

// Whether a signal's handler raised (KeyboardInterrupt for Ctrl-C), which
// Python runs in its main thread alone, when that thread asks.
bool interrompu()
{
    py::gil_scoped_acquire avecVerrou;
    return PyErr_CheckSignals() != 0;
}

// Waits for the execution without the GIL, looking for Ctrl-C ten times a
// second. On one, asks the execution to stop and gives it half a second (a
// replication stops before its next month; the exact figures do not stop)
// before leaving it to end alone; then raises what the handler raised.
void attendre(const std::shared_ptr<Tache>& tache, std::thread& fil)
{
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> verrou(tache->verrou);
    const auto finie = [&tache] { return tache->finie; };
    while (!tache->fin.wait_for(verrou, 100ms, finie))
    {
        verrou.unlock();
        const bool signal = interrompu();
        verrou.lock();
        if (!signal)
            continue;
        tache->arret.store(true);
        const bool arretee = tache->fin.wait_for(verrou, 500ms, finie);
        verrou.unlock();
        if (arretee)
            fil.join();
        else
            fil.detach(); // it holds its Tache, and gives the generator back once stopped
        py::gil_scoped_acquire avecVerrou;
        throw py::error_already_set();
    }
    verrou.unlock();
    fil.join();
}

py::object enTableau(const Colonne& colonne)
{
    if (colonne.genre == Colonne::TEXTES)
        return py::module_::import("numpy").attr("array")(colonne.textes, py::arg("dtype") = "str");
    if (colonne.genre == Colonne::REELS)
        return py::array_t<double>(static_cast<py::ssize_t>(colonne.reels.size()), colonne.reels.data());
    return py::array_t<std::int64_t>(static_cast<py::ssize_t>(colonne.entiers.size()), colonne.entiers.data());
}

std::size_t indiceDe(const std::string& nom)
{
    const Sorte* s = sorte(nom);
    if (s == nullptr)
        throw py::value_error("no sort " + nom + " (" + listeDesSortes() + ")");
    return static_cast<std::size_t>(s - SORTES);
}

// The sorts asked for of the experiment of those constants (name, text),
// --graine and --seuils values: for the report, its text; for another, its
// header's names and its columns.
py::dict lancer(const std::vector<std::pair<std::string, std::string>>& constantes,
                const std::vector<std::string>& graines, const std::vector<std::string>& sortes,
                const std::vector<std::string>& seuils)
{
    auto tache = std::make_shared<Tache>();
    tache->reglage = lireReglage(constantes, graines);
    for (const std::string& nom : sortes)
        tache->sortes.push_back(indiceDe(nom));
    const bool quasiExtinction = std::find(sortes.begin(), sortes.end(), "quasiextinction") != sortes.end();
    tache->seuils = lireSeuilsDemandes(seuils, quasiExtinction, tache->reglage.experience);
    tache->begin = std::time(nullptr);
    std::thread fil;
    try
    {
        fil = std::thread([tache] { executer(*tache); });
    }
    catch (const std::system_error& erreur)
    {
        PyErr_SetString(PyExc_MemoryError,
                        (std::string("cannot start the execution's thread: ") + erreur.what()).c_str());
        throw py::error_already_set();
    }
    {
        py::gil_scoped_release sansVerrou;
        attendre(tache, fil);
    }
    if (tache->erreur)
        std::rethrow_exception(tache->erreur);
    py::dict resultats;
    for (const std::size_t s : tache->sortes)
    {
        if (estLeRapport(s))
        {
            resultats[SORTES[s].nom] = py::str(tache->rapport);
            continue;
        }
        py::list noms, colonnes;
        for (const Colonne& colonne : tache->tables[s])
        {
            noms.append(py::str(colonne.nom));
            colonnes.append(enTableau(colonne));
        }
        resultats[SORTES[s].nom] = py::make_tuple(noms, colonnes);
    }
    return resultats;
}

std::vector<std::string> nomsDesNoyaux()
{
    std::vector<std::string> noms;
    for (const Noyaux* n : noyauxDisponibles())
        noms.push_back(n->nom);
    return noms;
}

void imposer(const py::object& nom)
{
    const Noyaux* choisis = nullptr;
    if (!nom.is_none())
    {
        for (const Noyaux* n : noyauxDisponibles())
            if (n->nom == nom.cast<std::string>())
                choisis = n;
        if (choisis == nullptr)
            throw py::value_error("no kernel set " + nom.cast<std::string>() + " on this machine");
    }
    py::gil_scoped_release sansVerrou;
    std::lock_guard<std::mutex> tirages(generateur());
    imposerNoyaux(choisis);
}

// The program's refusals as ValueError; a lack of memory as MemoryError,
// with the explorer's message.
void traduire(std::exception_ptr erreur)
{
    try
    {
        std::rethrow_exception(erreur);
    }
    catch (const Refus& refus)
    {
        PyErr_SetString(PyExc_ValueError, refus.what());
    }
    catch (const std::bad_alloc& manque)
    {
        PyErr_SetString(PyExc_MemoryError, messageManqueMemoire(manque));
    }
}
} // namespace

PYBIND11_MODULE(_coeur, module)
{
    module.doc() = "The compiled part of the package lapins: use lapins' functions instead.";
    py::register_exception_translator(traduire);
    module.def("lancer", &lancer, py::arg("constantes"), py::arg("graines"), py::arg("sortes"), py::arg("seuils"),
               "{sort: text or (names, columns)} of an execution of lapins-experience.");
    module.def("description", &description, "What lapins-experience --description prints, without its end of line.");
    module.def("noyaux", &nomsDesNoyaux, "The kernel sets this machine can run, the portable one first.");
    module.def("imposer_noyaux", &imposer, py::arg("nom"),
               "Runs every execution with that kernel set from now on (for tests); None: the machine's choice.");
}
