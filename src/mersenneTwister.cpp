#include "mersenneTwister.h"

#include "general.h"
#include "noyaux.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// On a cache line, as the blocks the generator writes are: a vector that
// straddles two lines costs two accesses.
alignas(64) std::uint32_t mt[N];
int mti = N + 1; // N + 1: never seeded

// The generator works a whole state block at a time: each regeneration twists
// the 624 words and tempers them all into this buffer, from which the outputs
// are handed out in order. [debut, fin) are the outputs not yet consumed.
// Large, so that moving them back to the front is rare, and small enough to
// stay in a core's second-level cache (a megabyte or two) beside the walk's
// other buffers: outputs written to a larger one go out to memory. Allocated
// at the first draw, not before main: a failure is then an exception the
// program can report.
constexpr std::size_t TAILLETAMPON = 128 * N;
std::vector<std::uint32_t> tampon;
std::size_t debut = 0;
std::size_t fin = 0;
unsigned long long produites = 0;                         // outputs tempered since seeding
constexpr std::size_t LIGNE = 64 / sizeof(std::uint32_t); // outputs a cache line
static_assert(N % LIGNE == 0, "a block is a whole number of cache lines");

// The first place from i on where a block starts on a cache line.
std::size_t debutDeLigne(std::size_t i)
{
    const std::size_t decalage = reinterpret_cast<std::uintptr_t>(tampon.data()) / sizeof(std::uint32_t) % LIGNE;
    return i + (LIGNE + LIGNE - decalage - i % LIGNE) % LIGNE;
}

// Makes at least n outputs available in [debut, fin). The unconsumed
// outputs move back to the front only when the buffer's end is reached.
void remplir(std::size_t n)
{
    if (mti == N + 1)
        init_genrand(5489UL);
    const std::size_t restantes = fin - debut;
    const std::size_t blocs = (n - restantes + N - 1) / N;
    if (fin + blocs * N > tampon.size())
    {
        // The outputs left go back to the front, placed so that the blocks
        // after them start on cache lines: with room for that.
        const std::size_t besoin = restantes + blocs * N + LIGNE;
        if (besoin > tampon.size())
            tampon.resize(std::max(besoin, TAILLETAMPON + LIGNE));
        const std::size_t place = debutDeLigne(restantes) - restantes;
        if (restantes > 0)
            std::memmove(tampon.data() + place, tampon.data() + debut, restantes * sizeof(std::uint32_t));
        debut = place;
        fin = place + restantes;
    }
    const Noyaux& noyaux = noyauxChoisis();
    for (std::size_t b = 0; b < blocs; b++)
    {
        noyaux.regenerer(mt, tampon.data() + fin);
        fin += N;
    }
    produites += blocs * N;
    mti = N;
}
} // namespace

void init_genrand(unsigned long s)
{
    mt[0] = static_cast<std::uint32_t>(s);
    for (int i = 1; i < N; i++)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    mti = N;
    debut = fin = 0;
    produites = 0;
}

void init_by_array(unsigned long init_key[], int key_length)
{
    init_genrand(19650218UL);
    int i = 1;
    int j = 0;
    for (int k = (N > key_length ? N : key_length); k > 0; k--)
    {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + static_cast<std::uint32_t>(init_key[j]) +
                static_cast<std::uint32_t>(j);
        i++;
        j++;
        if (i >= N)
        {
            mt[0] = mt[N - 1];
            i = 1;
        }
        if (j >= key_length)
            j = 0;
    }
    for (int k = N - 1; k > 0; k--)
    {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
        i++;
        if (i >= N)
        {
            mt[0] = mt[N - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000u; // makes the initial state non-zero
}

unsigned long genrand_int32()
{
    if (debut == fin)
        remplir(1);
    return tampon[debut++];
}

long genrand_int31()
{
    return static_cast<long>(genrand_int32() >> 1);
}

double genrand_real1()
{
    return genrand_real1_from(static_cast<std::uint32_t>(genrand_int32()));
}

double genrand_real2()
{
    return static_cast<double>(genrand_int32()) * (1.0 / 4294967296.0);
}

double genrand_real3()
{
    return (static_cast<double>(genrand_int32()) + 0.5) * (1.0 / 4294967296.0);
}

double genrand_res53()
{
    const unsigned long a = genrand_int32() >> 5;
    const unsigned long b = genrand_int32() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
}

double uniform(double a, double b)
{
    return uniform_from(a, b, static_cast<std::uint32_t>(genrand_int32()));
}

int uniform_int(int a, int b)
{
    return uniform_int_from(a, b, static_cast<std::uint32_t>(genrand_int32()));
}

const std::uint32_t* genrand_peek(std::size_t n)
{
    if (fin - debut < n)
        remplir(n);
    return tampon.data() + debut;
}

void genrand_skip(std::size_t n)
{
    debut += n;
}

unsigned long long genrand_count()
{
    return produites - (fin - debut);
}

void genrand_rejouer(const std::uint32_t* tirages, std::size_t n)
{
    if (debut < n)
    {
        const std::size_t restantes = fin - debut;
        if (n + restantes > tampon.size())
            tampon.resize(n + restantes);
        if (restantes > 0)
            std::memmove(tampon.data() + n, tampon.data() + debut, restantes * sizeof(std::uint32_t));
        debut = n;
        fin = n + restantes;
    }
    debut -= n;
    if (n > 0)
        std::memcpy(tampon.data() + debut, tirages, n * sizeof(std::uint32_t));
    produites += n;
}
