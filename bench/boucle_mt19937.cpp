// Draws as many outputs as asked from std::mt19937 and prints their xor, so
// that none is optimised away: the speed at which numbers can be produced.
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv)
{
    const unsigned long long nombre = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    std::mt19937 moteur(5489u);
    std::mt19937::result_type x = 0;
    for (unsigned long long i = 0; i < nombre; i++)
        x ^= moteur();
    std::printf("%llu outputs, xor %lu\n", nombre, static_cast<unsigned long>(x));
    return 0;
}
