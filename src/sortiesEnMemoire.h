// An execution whose outputs are held in memory instead of files, for the
// programs that run the experiment within themselves: the explorer's page
// and the Python package.
#ifndef LAPINS_SORTIESENMEMOIRE_H
#define LAPINS_SORTIESENMEMOIRE_H

#include "commande.h"
#include "demographie.h"

#include <array>
#include <atomic>
#include <ctime>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Where each sort goes, by its index in SORTES: a buffer of the caller's
// (one that counts its lines, say), or null for a sort not written.
typedef std::array<std::stringbuf*, NOMBRESORTES> tampons_t;

// A sort's text that outgrew the memory; what() says which. A lack of
// memory still, for whoever catches only std::bad_alloc.
class ErreurMemoireSortie : public std::bad_alloc
{
public:
    explicit ErreurMemoireSortie(const std::string& message) : texte(message) {}
    const char* what() const noexcept override { return texte.what(); }

private:
    std::runtime_error texte; // copied without throwing
};

// Runs the experiment and the key of reglage as lapins-experience would,
// each sort that has a buffer written into it, rows as they come, the
// quasi-extinction's at those thresholds (as lireSeuils gives them). Throws
// what executerExperience throws, but ErreurMemoireSortie for a buffer that
// could no longer grow, the only reason one fails.
void executerEnMemoire(const Reglage& reglage, const tampons_t& tampons, const char* dateCompilation,
                       const char* heureCompilation, std::time_t begin, const std::atomic<bool>* arret = nullptr,
                       const std::vector<int>& seuils = seuilsParDefaut());

// What to say of a lack of memory: the outcomes kept for the report (how
// many and how large, as lapins-experience says it) or a sort's text, each
// its own message; a population that outgrew the memory, MEMOIRE.
const char* messageManqueMemoire(const std::bad_alloc& manque);

#endif
