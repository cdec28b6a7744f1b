// One execution of an experiment, and every output it can write: the
// report, and rows a machine reads (CSV).
#ifndef LAPINS_EXPERIENCE_H
#define LAPINS_EXPERIENCE_H

#include "demographie.h"
#include "general.h"
#include "sortes.h"

#include <atomic>
#include <ctime>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Where an execution writes, a member a sort of sortes.def; an output not
// asked for is null.
typedef struct typeSorties
{
#define LAPINS_SORTE(nom, quoi, exacte, colonnes, aide) std::ostream* nom;
#include "sortes.def"
#undef LAPINS_SORTE
} sorties_t;

// An output that could no longer be written: the stream that failed, and
// what() its sort's name.
class ErreurEcriture : public std::runtime_error
{
public:
    ErreurEcriture(const std::ostream* flux, const char* sorte) : std::runtime_error(sorte), flux(flux) {}
    const std::ostream* flux;
};

// The outcomes of every replication, kept for the report until the last
// one, do not fit in memory; what() says how many and how large. A lack of
// memory still, for whoever catches only std::bad_alloc.
class ErreurMemoireResultats : public std::bad_alloc
{
public:
    explicit ErreurMemoireResultats(const std::string& message) : texte(message) {}
    const char* what() const noexcept override { return texte.what(); }

private:
    std::runtime_error texte; // copied without throwing
};

// Whether an execution with those outputs runs the replications, and so
// draws from the generator: with only the exact figures, it does not.
bool avecReplications(const sorties_t& sorties);

// Writes the exact figures asked for, then, when any other output is asked
// for, seeds the generator with the key, runs the experiment's replications
// one after the other and writes each output, rows as they come. begin is
// the start of the execution, for the footer; seuilsQuasiExtinction the quasi-extinction's
// thresholds, as lireSeuils gives them. Throws ErreurMemoireResultats
// before anything is written when what the report keeps of the replications
// cannot be had, std::bad_alloc when a population outgrows the memory,
// ErreurEcriture when an output fails. arret, when given, stops the
// replications as simulerReplication says (Arret, before a month); the
// exact figures do not read it.
void executerExperience(const experience_t& experience, const std::vector<unsigned long>& cle, const sorties_t& sorties,
                        const char* dateCompilation, const char* heureCompilation, std::time_t begin,
                        const std::atomic<bool>* arret = nullptr,
                        const std::vector<int>& seuilsQuasiExtinction = seuilsParDefaut());

#endif
