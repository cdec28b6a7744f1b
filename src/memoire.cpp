/*
 * Turns a failed allocation into std::bad_alloc and keeps one reserve block for that moment.
 * reserverSecours has to run first: it installs manquerDeMemoire as new's handler, which
 * allouerMemoire also calls. That function frees the reserve, then throws.
 */
#include "memoire.h"

#include <new>

namespace
{
// Set to 2, it lets two allocations pass and fails the third; it stays at 0, so later ones fail
// too.
long allocationsAvantEchec = -1;
void* secours = nullptr;
// Enough for the exception and what unwinding and the message need.
constexpr std::size_t TAILLESECOURS = 64 * 1024;
} // namespace

bool reserverSecours()
{
    if (secours == nullptr)
        secours = std::malloc(TAILLESECOURS);
    if (secours == nullptr)
        return false;
    std::set_new_handler(manquerDeMemoire);
    return true;
}

void manquerDeMemoire()
{
    std::free(secours);
    secours = nullptr;
    throw std::bad_alloc();
}

void* allouerMemoire(void* ancien, std::size_t octets)
{
    if (allocationsAvantEchec == 0)
        throw std::bad_alloc();
    if (allocationsAvantEchec > 0)
        allocationsAvantEchec--;
    void* bloc = std::realloc(ancien, octets);
    if (bloc == nullptr)
        manquerDeMemoire(); // ancien is still whole, and still its owner's
    return bloc;
}

void* reduireMemoire(void* bloc, std::size_t octets)
{
    if (octets == 0)
    {
        std::free(bloc);
        return nullptr;
    }
    void* reduit = std::realloc(bloc, octets);
    return reduit != nullptr ? reduit : bloc;
}

void echouerAllocationApres(long n)
{
    allocationsAvantEchec = n;
}
