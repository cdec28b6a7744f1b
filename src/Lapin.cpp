#include "Lapin.h"

#include <iostream>

Lapin::Lapin()
{
    // Two separate statements: the sex is drawn before the maturity.
    const std::uint32_t tirageGenre = static_cast<std::uint32_t>(genrand_int32());
    const std::uint32_t tirageMaturite = static_cast<std::uint32_t>(genrand_int32());
    *this = Lapin(tirageGenre, tirageMaturite);
}

bool Lapin::survie()
{
    return survie(static_cast<std::uint32_t>(genrand_int32()));
}

bool Lapin::fairePetits()
{
    if (!peutProcreer())
        return false;
    return procreation(static_cast<std::uint32_t>(genrand_int32()));
}

void Lapin::afficherLapin() const
{
    std::cout << "vivant : " << (estVivant() ? 1 : 0) << " (0 mort, 1 vivant)\n"
              << "genre : " << genre() << " (0 male, 1 femelle)\n"
              << "age : " << age() << " (en mois)\n"
              << "age de maturité : " << ageMaturite() << " (en mois)\n";
}
