/*
 * Runs an experiment with its outputs written into the caller's string buffers: each buffer is
 * wrapped in a stream handed to executerExperience, and a write that fails comes back as a lack of
 * memory, whose wording messageManqueMemoire settles.
 */
#include "sortiesEnMemoire.h"

#include "experience.h"

#include <memory>

void executerEnMemoire(const Reglage& reglage, const tampons_t& tampons, const char* dateCompilation,
                       const char* heureCompilation, std::time_t begin, const std::atomic<bool>* arret,
                       const std::vector<int>& seuils)
{
    // Owns the streams, which sorties only points to, so it must outlive the run.
    std::unique_ptr<std::ostream> flux[NOMBRESORTES];
    sorties_t sorties{};
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
    {
        if (tampons[i] == nullptr)
            continue;
        flux[i].reset(new std::ostream(tampons[i]));
        sorties.*(SORTES[i].flux) = flux[i].get();
    }
    try
    {
        executerExperience(reglage.experience, reglage.cle, sorties, dateCompilation, heureCompilation, begin, arret,
                           seuils);
    }
    catch (const ErreurEcriture& erreur)
    {
        // The exception's text is looked up as a sort's name and, failing that, quoted as it is.
        const Sorte* s = sorte(erreur.what());
        throw ErreurMemoireSortie(std::string("not enough memory to hold ") + (s != nullptr ? s->quoi : erreur.what()) +
                                  "; the run was stopped");
    }
}

const char* messageManqueMemoire(const std::bad_alloc& manque)
{
    const bool sien = dynamic_cast<const ErreurMemoireResultats*>(&manque) != nullptr ||
                      dynamic_cast<const ErreurMemoireSortie*>(&manque) != nullptr;
    return sien ? manque.what() : MEMOIRE;
}
