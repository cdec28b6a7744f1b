#include "noyaux.h"

#ifdef LAPINS_AVX512
#include <cpuid.h>
#endif

namespace
{
#ifdef LAPINS_AVX512
// The processor's AVX-512 F, BW and VL, with BMI, BMI2 and POPCNT; and the
// system's saving of the wide registers' state on a switch (XCR0's SSE, AVX,
// opmask and both halves of the 512-bit registers), without which they may
// not be used.
bool avx512Utilisable()
{
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
          __builtin_cpu_supports("popcnt")))
        return false;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0)
        return false;
    unsigned int bas = 0, haut = 0;
    __asm__("xgetbv" : "=a"(bas), "=d"(haut) : "c"(0u));
    constexpr unsigned int ETATSAVX512 = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
    return (bas & ETATSAVX512) == ETATSAVX512;
}
#endif

#ifdef LAPINS_AVX2
// AVX2 with the portable compaction: PEXT is one instruction on Intel
// processors and on AMD's from Zen 3 on, but microcode costing hundreds of
// cycles on Zen and Zen 2.
const Noyaux* avx2SansPext()
{
    static const Noyaux n = []
    {
        Noyaux copie = NOYAUXAVX2;
        copie.nom = "avx2-sans-pext";
        copie.compacter = NOYAUXPORTABLES.compacter;
        return copie;
    }();
    return &n;
}

bool avx2Utilisable()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
#endif

const Noyaux* choisir()
{
#ifdef LAPINS_AVX512
    if (avx512Utilisable())
        return &NOYAUXAVX512;
#endif
#ifdef LAPINS_AVX2
    if (avx2Utilisable())
    {
        if (__builtin_cpu_is("amd") && (__builtin_cpu_is("znver1") || __builtin_cpu_is("znver2")))
            return avx2SansPext();
        return &NOYAUXAVX2;
    }
#endif
    return &NOYAUXPORTABLES;
}

const Noyaux* imposesParUnTest = nullptr;
} // namespace

const Noyaux& noyauxChoisis()
{
    static const Noyaux* const choix = choisir();
    return imposesParUnTest != nullptr ? *imposesParUnTest : *choix;
}

std::vector<const Noyaux*> noyauxDisponibles()
{
    std::vector<const Noyaux*> disponibles = {&NOYAUXPORTABLES};
#ifdef LAPINS_AVX2
    if (avx2Utilisable())
    {
        disponibles.push_back(avx2SansPext());
        disponibles.push_back(&NOYAUXAVX2);
    }
#endif
#ifdef LAPINS_AVX512
    if (avx512Utilisable())
        disponibles.push_back(&NOYAUXAVX512);
#endif
    return disponibles;
}

void imposerNoyaux(const Noyaux* imposes)
{
    imposesParUnTest = imposes;
}
