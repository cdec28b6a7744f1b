// The bits of a float or a double, and back: the tests compare values by
// their bits, so that -0 and 0, or two NaNs, are told apart.
#ifndef LAPINS_TESTS_BITS_H
#define LAPINS_TESTS_BITS_H

#include <cstdint>
#include <cstring>

inline std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline std::uint64_t bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline float flottantDesBits(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

inline double doubleDesBits(std::uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

#endif
