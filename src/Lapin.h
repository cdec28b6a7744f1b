// One rabbit: sex and age of maturity drawn at birth, a survival test every
// month whose probability depends on its age band, and, for a mature female,
// a procreation test.
//
// The rules themselves, as functions of a draw in [0, 1], are the static
// members below: the operations of a rabbit apply them to uniform(0, 1), and
// the population walk, which decides on raw generator outputs, derives all
// its bounds from them with uniform's own arithmetic.
#ifndef LAPINS_LAPIN_H
#define LAPINS_LAPIN_H

#include "general.h"

class Lapin
{
public:
    // The outputs each operation takes from the generator.
    static constexpr int TIRAGESNAISSANCE = 2;   // the constructor: the sex, then the maturity
    static constexpr int TIRAGESSURVIE = 1;      // survie, whatever the age
    static constexpr int TIRAGESPROCREATION = 1; // fairePetits, for a mature female only

    // A newborn: two draws, the sex then the age of maturity. A newborn of an
    // experiment whose newborns are female with another probability than
    // this build's takes that one.
    Lapin();
    explicit Lapin(float probaSexeFeminin);

    // This month's survival test: one draw, whatever the age; the age
    // advances whether the rabbit lives or dies.
    bool survie();

    // Whether the rabbit gives birth this month, asked after survie: one draw
    // for a mature female, none otherwise.
    bool fairePetits(float probaProcreation = PROBAPROCREATION);

    bool estVivant() const { return vivant; }
    int getGenre() const { return genre; }
    unsigned int getAge() const { return age; }
    unsigned int getAgeMaturite() const { return ageMaturite; }

    void afficherLapin() const;

    // The rules. A draw equal to a threshold takes the branch below it.
    static constexpr int genreSelon(double tirageGenre, float probaSexeFeminin = PROBASEXEFEMININ)
    {
        return tirageGenre <= probaSexeFeminin ? 1 : 0;
    }

    static constexpr unsigned int ageMaturiteSelon(double tirageMaturite)
    {
        if (tirageMaturite <= CINQMOIS)
            return 5;
        if (tirageMaturite <= SIXMOISOUMOINS)
            return 6;
        if (tirageMaturite <= SEPTMOISOUMOINS)
            return 7;
        return 8;
    }

    // Survival of a rabbit aged a months before this month's test.
    static constexpr bool survitSelon(double tirageMort, unsigned int a, unsigned int maturite)
    {
        if (a < maturite)
            return tirageMort <= IMMATURE;
        if (a <= 119)
            return tirageMort <= MATURE;
        if (a <= 131)
            return tirageMort <= ONZIEMEANNEE;
        if (a <= 143)
            return tirageMort <= DOUXIEMEANNEE;
        if (a <= 155)
            return tirageMort <= TREIZIEMEANNEE;
        if (a <= 167)
            return tirageMort <= QUATORZIEMEANNEE;
        if (a <= 179)
            return tirageMort <= QUINZIEMEANNEE;
        return false; // SEIZIEMEANNEE: certain death, no draw compared
    }

    static constexpr bool procreeSelon(double tirageProcreation, float probaProcreation = PROBAPROCREATION)
    {
        return tirageProcreation <= probaProcreation;
    }

private:
    bool vivant;
    int genre; // 0 male, 1 female
    unsigned int age;
    unsigned int ageMaturite;
};

#endif
