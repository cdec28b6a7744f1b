#include "noyaux.h"

namespace
{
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
    return disponibles;
}

void imposerNoyaux(const Noyaux* imposes)
{
    imposesParUnTest = imposes;
}
