// What uniform and uniform_int make of one 32-bit output of the generator,
// as functions of that output: the drawing functions (mersenneTwister) apply
// them to the next output, the walk's thresholds (seuils) and kernels
// (noyaux_portable.cpp) to outputs of their choosing.
#ifndef LAPINS_CONVERSIONS_H
#define LAPINS_CONVERSIONS_H

#include <cfloat>
#include <cstdint>

// The conversions of one output, shared by the drawing functions and by the
// code that decides on raw outputs, so that both round alike.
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

#endif
