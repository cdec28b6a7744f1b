// MT19937, the 32-bit Mersenne Twister, with its reference seeding routines,
// and the program's two draws built on it, uniform and uniform_int.
//
// One process-wide generator; not to be used from several threads at once.
#ifndef LAPINS_MERSENNETWISTER_H
#define LAPINS_MERSENNETWISTER_H

#include <cfloat>
#include <cstddef>
#include <cstdint>

void init_genrand(unsigned long s);
void init_by_array(unsigned long init_key[], int key_length);

unsigned long genrand_int32();
long genrand_int31();
double genrand_real1();
double genrand_real2();
double genrand_real3();
double genrand_res53();

double uniform(double a, double b);
int uniform_int(int a, int b);

// Bulk access for hot loops: a pointer to the next n outputs, in stream order,
// valid until the next call into the generator. Nothing is consumed until
// genrand_skip says how many of them were used.
const std::uint32_t* genrand_peek(std::size_t n);
void genrand_skip(std::size_t n);

// Outputs consumed since the last seeding.
unsigned long long genrand_count();

// For tests: the next n outputs will be these, in this order; then the
// stream goes on where it was.
void genrand_rejouer(const std::uint32_t* sorties, std::size_t n);

// The conversions from one output, shared by the drawing functions above and
// by the code that decides on raw outputs, so that both round alike.
constexpr double GENRAND_REAL1_FACTOR = 1.0 / 4294967295.0; // nearest double to 1/(2^32 - 1)

constexpr double genrand_real1_from(std::uint32_t x)
{
    return x * GENRAND_REAL1_FACTOR;
}

// Subtract, multiply, add: each rounded on its own (the build forbids fused
// multiply-add), so the result does not depend on the compiler or the target.
// Rounded to double, too, as constant evaluation rounds: not in the wider
// registers of 32-bit x86's x87 unit (the build asks for SSE2 there).
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double: on 32-bit x86, build with -msse2 "
                                    "-mfpmath=sse");
constexpr double uniform_from(double a, double b, std::uint32_t x)
{
    return (b - a) * genrand_real1_from(x) + a;
}

constexpr int uniform_int_from(int a, int b, std::uint32_t x)
{
    const double r = genrand_real1_from(x);
    const int resultat =
        static_cast<int>((static_cast<double>(b + 1) - static_cast<double>(a)) * r + static_cast<double>(a));
    // Only reached when r is 1, or when rounding pushes a large b + 1 over.
    return resultat == b + 1 ? b : resultat;
}

// The first output from which a condition holds, for a condition that,
// once true, stays true for every larger output; 2^32 if it never holds.
template <typename Condition>
constexpr std::uint64_t first_output_where(Condition condition)
{
    std::uint64_t bas = 0;               // the condition is false below bas
    std::uint64_t haut = 0x100000000ULL; // and true from haut on
    while (bas < haut)
    {
        const std::uint64_t milieu = bas + (haut - bas) / 2;
        if (condition(static_cast<std::uint32_t>(milieu)))
            haut = milieu;
        else
            bas = milieu + 1;
    }
    return bas;
}

// uniform(0, 1) is nondecreasing in the output, so "uniform(0, 1) <= p" is the
// same decision as "output < uniform01_bound(p)": the number of outputs whose
// draw does not exceed p, found with the very arithmetic of uniform.
constexpr std::uint64_t uniform01_bound(double p)
{
    return first_output_where([p](std::uint32_t x) { return uniform_from(0.0, 1.0, x) > p; });
}

// uniform_int(a, b) is nondecreasing in the output too: the first output
// whose uniform_int(a, b) is v or more, for a < v <= b.
constexpr std::uint64_t uniform_int_bound(int a, int b, int v)
{
    return first_output_where([a, b, v](std::uint32_t x) { return uniform_int_from(a, b, x) >= v; });
}

// The decision itself: whether the draw of output x is at most the p of bound.
constexpr bool uniform01_at_most(std::uint32_t x, std::uint64_t bound)
{
    return x < bound;
}

#endif
