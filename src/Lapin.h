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

    // A newborn: two draws, the sex then the age of maturity, by this build's
    // constants or an experiment's.
    Lapin();
    explicit Lapin(const experience_t& experience);

    // This month's survival test: one draw, whatever the age; the age
    // advances whether the rabbit lives or dies.
    bool survie(const experience_t& experience = EXPERIENCECONFIGUREE);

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

    // The probabilities are the experiment's; the ages at which the rules
    // change are the model's own, whatever the probabilities.
    static constexpr unsigned int ageMaturiteSelon(double tirageMaturite,
                                                   const experience_t& experience = EXPERIENCECONFIGUREE)
    {
        if (tirageMaturite <= experience.CINQMOIS)
            return 5;
        if (tirageMaturite <= experience.SIXMOISOUMOINS)
            return 6;
        if (tirageMaturite <= experience.SEPTMOISOUMOINS)
            return 7;
        return 8;
    }

    // Survival of a rabbit aged a months before this month's test.
    static constexpr bool survitSelon(double tirageMort, unsigned int a, unsigned int maturite,
                                      const experience_t& experience = EXPERIENCECONFIGUREE)
    {
        if (a < maturite)
            return tirageMort <= experience.IMMATURE;
        if (a <= 119)
            return tirageMort <= experience.MATURE;
        if (a <= 131)
            return tirageMort <= experience.ONZIEMEANNEE;
        if (a <= 143)
            return tirageMort <= experience.DOUXIEMEANNEE;
        if (a <= 155)
            return tirageMort <= experience.TREIZIEMEANNEE;
        if (a <= 167)
            return tirageMort <= experience.QUATORZIEMEANNEE;
        if (a <= 179)
            return tirageMort <= experience.QUINZIEMEANNEE;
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
