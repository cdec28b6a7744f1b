#include "Lapin.h"

#include "mersenneTwister.h"

#include <iostream>

Lapin::Lapin() : Lapin(EXPERIENCECONFIGUREE) {}

Lapin::Lapin(const experience_t& experience) : vivant(true), genre(0), age(0), ageMaturite(0)
{
    // Two separate statements: the sex is drawn before the maturity.
    const double tirageGenre = uniform(0, 1);
    genre = genreSelon(tirageGenre, experience.PROBASEXEFEMININ);
    const double tirageMaturite = uniform(0, 1);
    ageMaturite = ageMaturiteSelon(tirageMaturite, experience);
}

bool Lapin::survie(const experience_t& experience)
{
    const double tirageMort = uniform(0, 1); // drawn first, whatever the age
    const bool vit = survitSelon(tirageMort, age, ageMaturite, experience);
    age = age + 1;
    return vit;
}

bool Lapin::fairePetits(float probaProcreation)
{
    if (genre != 1)
        return false;
    // survie has advanced the age: age - 1 is the age at the start of the
    // month, the one survie tested.
    if (age - 1 < ageMaturite)
        return false;
    const double tirageProcreation = uniform(0, 1);
    return procreeSelon(tirageProcreation, probaProcreation);
}

void Lapin::afficherLapin() const
{
    std::cout << "vivant : " << (vivant ? 1 : 0) << " (0 mort, 1 vivant)\n"
              << "genre : " << genre << " (0 male, 1 femelle)\n"
              << "age : " << age << " (en mois)\n"
              << "age de maturité : " << ageMaturite << " (en mois)\n";
}
