// Who the living of a replication are after a month, and the month's
// summary: what the population counts and the driver hands on.
#ifndef LAPINS_RECENSEMENT_H
#define LAPINS_RECENSEMENT_H

#include <cstdint>

// The living by the survival probability their next test uses, their age
// being the one after the month: immature, then the mature bands by age.
enum BandeSurvie
{
    BANDEIMMATURE,
    BANDEMATURE, // mature, under 120 months
    BANDEONZIEMEANNEE,
    BANDEDOUXIEMEANNEE,
    BANDETREIZIEMEANNEE,
    BANDEQUATORZIEMEANNEE,
    BANDEQUINZIEMEANNEE,
    BANDESEIZIEMEANNEE, // 180 months and over: they die next month
    NBRBANDESSURVIE
};

// Who the living are after a month.
struct Recensement
{
    std::int64_t femelles = 0;
    std::int64_t femellesMatures = 0;            // the females whose next test is as mature
    std::int64_t parBande[NBRBANDESSURVIE] = {}; // they add up to the living
};

// One month of a replication, once it is over: the living after it, the
// births and the deaths during it, and who the living are. Month 0 is the
// start: the initial newborns, as births.
typedef struct typeBilanMois
{
    int mois;
    std::int64_t vivants;
    std::int64_t naissances;
    std::int64_t morts;
    std::int64_t femelles;
    std::int64_t femellesMatures;           // the females whose next test is as mature
    std::int64_t parBande[NBRBANDESSURVIE]; // they add up to vivants
} bilanMois_t;

#endif
