// Experiments for the tests, written as a user gives them to
// lapins-experience: "NOM=valeur ..." from this build's constants.
#ifndef LAPINS_TESTS_EXPERIENCES_H
#define LAPINS_TESTS_EXPERIENCES_H

#include "general.h"
#include "mersenneTwister.h"
#include "parametres.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

// Turns a test's text of constants into a checked experiment, and seeds the generator with the
// default key. The words are applied in turn to a copy of EXPERIENCECONFIGUREE, so an empty text
// yields the configured experiment. A word without '=', a constant that lireConstante refuses or a
// whole that verifierExperience refuses throws std::invalid_argument with the reason.
inline experience_t experienceDe(const std::string& constantes)
{
    experience_t experience = EXPERIENCECONFIGUREE;
    std::map<std::string, std::string> textes;
    std::istringstream mots(constantes);
    std::string mot;
    while (mots >> mot)
    {
        const std::size_t egal = mot.find('=');
        const std::string erreur = egal == std::string::npos
                                       ? "no '=' in " + mot
                                       : lireConstante(experience, mot.substr(0, egal), mot.substr(egal + 1));
        if (!erreur.empty())
            throw std::invalid_argument(erreur);
        textes[mot.substr(0, egal)] = mot.substr(egal + 1);
    }
    // Runs after the last word, so that the check sees the finished experiment and not one with
    // half its constants applied.
    const std::string erreur = verifierExperience(experience, textes);
    if (!erreur.empty())
        throw std::invalid_argument(erreur);
    return experience;
}

inline void seedLikeTheProgram()
{
    unsigned long init[LONGUEURCLEPARDEFAUT];
    for (int i = 0; i < LONGUEURCLEPARDEFAUT; i++)
        init[i] = CLEPARDEFAUT[i];
    init_by_array(init, LONGUEURCLEPARDEFAUT);
}

#endif
