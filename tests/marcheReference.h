// The straightforward walk, for the tests to hold the program's against: a
// linked list of rabbits, a death list, and every decision taken as
// "uniform(0, 1) <= p" in double precision, in the order of the model.
#ifndef LAPINS_MARCHEREFERENCE_H
#define LAPINS_MARCHEREFERENCE_H

#include "general.h"
#include "mersenneTwister.h"

#include <climits>
#include <cstdint>
#include <list>
#include <vector>

struct LapinReference
{
    int genre = 0;
    unsigned int age = 0;
    unsigned int ageMaturite = 0;

    LapinReference(int g, unsigned int m, unsigned int a) : genre(g), age(a), ageMaturite(m) {}

    // A newborn: the sex, then the maturity.
    explicit LapinReference(const experience_t& experience)
    {
        const double tirageGenre = uniform(0, 1);
        if (tirageGenre <= experience.PROBASEXEFEMININ)
            genre = 1;
        const double tirageMaturite = uniform(0, 1);
        if (tirageMaturite <= experience.CINQMOIS)
            ageMaturite = 5;
        else if (tirageMaturite <= experience.SIXMOISOUMOINS)
            ageMaturite = 6;
        else if (tirageMaturite <= experience.SEPTMOISOUMOINS)
            ageMaturite = 7;
        else
            ageMaturite = 8;
    }

    bool survie(const experience_t& experience)
    {
        const double tirageMort = uniform(0, 1);
        const unsigned int a = age;
        age = a + 1;
        if (a < ageMaturite)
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
        return false;
    }

    bool fairePetits(const experience_t& experience)
    {
        if (genre != 1 || age - 1 < ageMaturite)
            return false;
        const double tirageProcreation = uniform(0, 1);
        return tirageProcreation <= experience.PROBAPROCREATION;
    }
};

// The litters drawn so far: how many, the smallest and the largest.
struct PorteesReference
{
    long long nombre = 0;
    int plusPetite = INT_MAX;
    int plusGrande = -1;
};

// One month of the list; returns the deaths. ageMaximal: the oldest age
// tested so far; portees, when given, takes the month's litters.
inline std::int64_t moisReference(std::list<LapinReference>& lapins, unsigned int& ageMaximal,
                                  const experience_t& experience = EXPERIENCECONFIGUREE,
                                  PorteesReference* portees = nullptr)
{
    std::vector<std::list<LapinReference>::iterator> morts;
    for (auto it = lapins.begin(); it != lapins.end(); ++it)
    {
        ageMaximal = it->age > ageMaximal ? it->age : ageMaximal;
        if (!it->survie(experience))
            morts.push_back(it);
        else if (it->fairePetits(experience))
        {
            const int nombrePetits = uniform_int(experience.MINPETITS, experience.MAXPETITS);
            if (portees != nullptr)
            {
                portees->nombre++;
                portees->plusPetite = nombrePetits < portees->plusPetite ? nombrePetits : portees->plusPetite;
                portees->plusGrande = nombrePetits > portees->plusGrande ? nombrePetits : portees->plusGrande;
            }
            for (int k = 0; k < nombrePetits; k++)
                lapins.emplace_front(experience);
        }
    }
    for (auto it : morts)
        lapins.erase(it);
    return static_cast<std::int64_t>(morts.size());
}

#endif
