#include <cstdint>
#include <random>

// Fills n outputs of the standard engine; in a unit of its own so that it is
// built with -march=native.
void remplirMt19937(std::mt19937& moteur, std::uint32_t* tirages, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        tirages[i] = static_cast<std::uint32_t>(moteur());
}
