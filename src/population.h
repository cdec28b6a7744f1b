// The population of one replication, kept in the order of the monthly walk,
// two bytes a rabbit, and its month.
#ifndef LAPINS_POPULATION_H
#define LAPINS_POPULATION_H

#include "Lapin.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The month's newborns, kept last-born first, as they will stand at the
// front of the population: each goes in front of the previous one.
class NouveauNes
{
public:
    // The newborns of n pairs of draws, sex then maturity, in birth order.
    void ajouter(const std::uint32_t* tirages, std::size_t n)
    {
        while (debut < n)
            agrandir();
        Lapin* const premier = pile.data() + debut; // the last newborn placed so far
        for (std::size_t k = 0; k < n; k++)
            premier[-1 - static_cast<std::ptrdiff_t>(k)] = Lapin(tirages[2 * k], tirages[2 * k + 1]);
        debut -= n;
    }
    const Lapin* donnees() const { return pile.data() + debut; }
    std::size_t taille() const { return pile.size() - debut; }
    void vider() { debut = pile.size(); }

private:
    void agrandir();
    std::vector<Lapin> pile; // [debut, size) hold the newborns
    std::size_t debut = 0;
};

class Population
{
public:
    Population() = default;
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;
    ~Population();

    std::size_t taille() const { return queue - tete; }

    // Puts nombre rabbits in front of the others, in the order given.
    void placerEnTete(const Lapin* nouveaux, std::size_t nombre);

    // One month: walks the rabbits from front to back, each taking its
    // survival test and, if it lives and is a mature female, its procreation
    // test and her litter, drawing from the generator in that order. The dead
    // leave; the month's newborns join at the front, the last-born first.
    // Returns the number of deaths. Throws std::bad_alloc when the
    // population no longer fits in memory.
    std::int64_t mois();

private:
    void decaler(std::size_t nombre);
    void agrandir(std::size_t nouvelleCapacite);

    // [tete, queue) are the rabbits; [0, tete) is room for newborns.
    Lapin* lapins = nullptr;
    std::size_t capacite = 0;
    std::size_t tete = 0;
    std::size_t queue = 0;
    NouveauNes nouveauNes;
};

// The size of a litter from its output: uniform_int(MINPETITS, MAXPETITS).
int nombrePetitsDe(std::uint32_t tirage);

#endif
