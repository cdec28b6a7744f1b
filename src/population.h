// The population of one replication and its month.
//
// Newborns join at the front and survivors keep their order, so the
// population is always sorted by age, youngest first: it is kept as cohorts,
// one per month of birth, each rabbit a bit in each of a few planes.
#ifndef LAPINS_POPULATION_H
#define LAPINS_POPULATION_H

#include "Lapin.h"
#include "memoire.h"
#include "noyaux.h"
#include "recensement.h"
#include "seuils.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The rabbits born in the same month, in walk order. Each has a bit in the
// plane of sexes (1 female) and, while it is younger than AGEMATURITEMAX, in the two
// planes of the bits of ageMaturite - 5; from 8 months on every rabbit is
// mature and only the sex matters.
struct Cohorte
{
    unsigned int age = 0; // months lived, before this month's test
    std::size_t nombre = 0;
    Bloc<std::uint64_t> plans[3];

    static unsigned int plansSelonAge(unsigned int a) { return a < AGEMATURITEMAX ? 3 : 1; }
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

class Population
{
public:
    // The population of one replication of an experiment, empty; seuils
    // are the experiment's (seuilsMarchePour).
    explicit Population(const SeuilsMarche& seuils);
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

    // Empty again, for the next replication of the same experiment: the
    // rabbits' memory is given back, the packet's buffers are kept at the
    // size a new population has, and nothing computed ahead from the
    // generator's outputs is used again.
    void vider();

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

    // The newborns of the last month.
    std::int64_t naissancesDuMois() const { return naissances; }

    std::vector<EtatLapin> lapins() const;

    // The living by sex, maturity and survival band, each at its age now.
    Recensement recenser() const;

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
    const std::uint32_t* fenetre(std::size_t n);
    // Follows a packet's mature females along the outputs from tirages on
    // (Noyaux::suivreFemelles), with the extras of the width this
    // experiment's litters need.
    std::size_t suivreFemelles(const std::uint32_t* tirages, std::size_t nbFemelles, std::size_t nbLapins,
                               std::size_t tiragesMax, std::uint32_t seuilSurvie, std::size_t* nbTiragesNaissance);
    // The extras of the n first of those outputs, for the survival threshold given.
    template <typename E>
    const E* extrasPour(Bloc<E>& extras, const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie);
    // The outputs a packet's females take, at most tiragesMax, found before
    // their chain runs.
    template <typename E>
    std::size_t tiragesPris(Bloc<E>& extras, std::size_t nbFemelles, std::size_t nbLapins, std::size_t tiragesMax,
                            std::uint32_t seuilSurvie);
    void consommer(std::size_t n);
    // The newborns' draws and the extras at the size a new population has.
    void tamponsInitiaux();

    Seuils seuils;
    SeuilsSurvie seuilsSurvie;
    // The most outputs a packet reserves; whether a whole packet always fits.
    std::size_t tailleFenetre;
    bool paquetToujoursComplet;

    std::vector<Cohorte> cohortes; // oldest first: the walk goes from the back
    std::int64_t naissances = 0;

    // The extras computed ahead, for the outputs from the walk's position on:
    // extras[debutExtras + i] for output i, for i < nbExtras; in bytes or in
    // words, as the largest litter needs.
    Bloc<ExtraCourt> extrasCourts;
    Bloc<ExtraLong> extrasLongs;
    std::size_t debutExtras = 0;
    std::size_t nbExtras = 0;
    std::uint32_t seuilExtras = 0;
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
