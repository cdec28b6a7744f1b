// The population of one replication and its month.
//
// Newborns join at the front and survivors keep their order, so the
// population is always sorted by age, youngest first: it is kept as cohorts,
// one per month of birth, each rabbit a bit in each of a few planes.
#ifndef LAPINS_POPULATION_H
#define LAPINS_POPULATION_H

#include "Lapin.h"
#include "noyaux.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Every allocation of the walk goes through here: when memory runs out it
// throws std::bad_alloc, from this plain code and never from inside the
// vectorised loops, which allocate nothing.
void* allouerMemoire(void* ancien, std::size_t octets);
// Gives back the end of a block; never fails.
void* reduireMemoire(void* bloc, std::size_t octets);

// For tests: the n-th allocation from now on fails (0: the next one); -1: none.
void echouerAllocationApres(long n);

// An array of trivial values whose memory comes from allouerMemoire.
template <typename T>
class Bloc
{
public:
    Bloc() = default;
    explicit Bloc(std::size_t n) { reserver(n); }
    Bloc(const Bloc&) = delete;
    Bloc& operator=(const Bloc&) = delete;
    Bloc(Bloc&& autre) noexcept : valeurs(autre.valeurs), taille(autre.taille)
    {
        autre.valeurs = nullptr;
        autre.taille = 0;
    }
    Bloc& operator=(Bloc&& autre) noexcept
    {
        if (this != &autre)
        {
            std::free(valeurs);
            valeurs = autre.valeurs;
            taille = autre.taille;
            autre.valeurs = nullptr;
            autre.taille = 0;
        }
        return *this;
    }
    ~Bloc() { std::free(valeurs); }

    T* donnees() const { return valeurs; }
    std::size_t capacite() const { return taille; }

    // Room for at least n values, those already there kept; grows by half
    // at least, so that growing one value at a time stays linear.
    void reserver(std::size_t n)
    {
        if (n <= taille)
            return;
        const std::size_t nouvelle = n > taille + taille / 2 ? n : taille + taille / 2;
        valeurs = static_cast<T*>(allouerMemoire(valeurs, nouvelle * sizeof(T)));
        taille = nouvelle;
    }

    // Gives back the room past n values when it is a good part of the block.
    void ajuster(std::size_t n)
    {
        if (n < taille - taille / 4)
        {
            valeurs = static_cast<T*>(reduireMemoire(valeurs, n * sizeof(T)));
            taille = valeurs == nullptr ? 0 : n;
        }
    }

private:
    T* valeurs = nullptr;
    std::size_t taille = 0;
};

// The rabbits born in the same month, in walk order. Each has a bit in the
// plane of sexes (1 female) and, while it is younger than 8 months, in the two
// planes of the bits of ageMaturite - 5; from 8 months on every rabbit is
// mature and only the sex matters.
struct Cohorte
{
    unsigned int age = 0; // months lived, before this month's test
    std::size_t nombre = 0;
    Bloc<std::uint64_t> plans[3];

    static unsigned int plansSelonAge(unsigned int a) { return a < 8 ? 3 : 1; }
    unsigned int nbPlans() const { return plansSelonAge(age); }
};

// What a rabbit of the population is, for tests: ageMaturite is 0 once it is
// no longer kept.
struct EtatLapin
{
    int genre;
    unsigned int ageMaturite;
    unsigned int age;
};

// Every decision of the walk on raw outputs, from the rabbit's rules.
const Seuils& seuilsDeLaMarche();

class Population
{
public:
    Population();
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

    std::uint64_t taille() const; // past 2^32 even where std::size_t is 32 bits

    // Puts a rabbit behind all the others. The population is kept youngest
    // first: it must be at least as old as the last one.
    void placerEnQueue(const Lapin& lapin);

    // One month: walks the rabbits from front to back, each taking its
    // survival test and, if it lives and is a mature female, its procreation
    // test and her litter, drawing from the generator in that order. The dead
    // leave; the month's newborns join at the front, the last-born first.
    // Returns the number of deaths. Throws std::bad_alloc when the
    // population no longer fits in memory.
    std::int64_t mois();

    std::vector<EtatLapin> lapins() const;

private:
    void moisImmature(Cohorte& cohorte);
    void moisMature(Cohorte& cohorte);
    void moisSansSurvivant(Cohorte& cohorte);
    void naitre(std::size_t nbTirages);
    // Writes the last words of the planes kept, gives back what they no
    // longer need, drops the others, and counts the survivors.
    static void finirCohorte(Cohorte& cohorte, const Ecriture ecritures[3], unsigned int plansGardes);
    Cohorte nouvelleCohorte();

    // The generator's outputs from the walk's position, at least n of them.
    const std::uint32_t* reserver(std::size_t n);
    // The extras of the n first of those, for the survival limit given.
    const Extra* extrasPour(const std::uint32_t* sorties, std::size_t n, std::uint32_t limiteSurvie);
    void consommer(std::size_t n);

    std::vector<Cohorte> cohortes; // oldest first: the walk goes from the back

    // The extras computed ahead, for the outputs from the walk's position on:
    // extras[debutExtras + i] for output i, for i < nbExtras.
    Bloc<Extra> extras;
    std::size_t debutExtras = 0;
    std::size_t nbExtras = 0;
    std::uint32_t limiteExtras = 0;
    unsigned long long positionAttendue = 0; // the generator's, where the last month left it

    // A packet's buffers.
    Bloc<std::uint64_t> femellesMatures;
    Bloc<std::uint64_t> matures;
    Bloc<std::uint64_t> survivants;
    Bloc<std::uint64_t> survivantsImmatures;
    Bloc<std::uint32_t> femelles;
    Bloc<std::uint32_t> tiragesMort;
    Bloc<std::uint32_t> tiragesNaissance;

    // The month's newborns so far, in birth order.
    Cohorte nouveaux;
    Ecriture ecrituresNouveaux[3];
};

#endif
