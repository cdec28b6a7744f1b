// The kernels with AVX2 and BMI2, eight 32-bit lanes at a time. This unit is
// built with -mavx2 -mbmi -mbmi2 -mpopcnt, and noyauxChoisis() sends work here
// only on processors that have them. It must share no code with the others:
// it uses no inline function or template of another header with external
// linkage (the linker keeps one copy of such a function for the whole
// program, built with these flags or without them), only intrinsics, what it
// defines itself and noyaux_communs.h, all in anonymous namespaces. What is
// left over after the whole vectors goes to the portable kernels, through
// their table: calls, not code built twice.
#include "noyaux.h"
#include "noyaux_communs.h"

#ifndef __x86_64__
#error "the AVX2 loops take 64-bit x86 instructions: configure with -DLAPINS_AVX2=OFF for this target"
#endif

#include <immintrin.h>

namespace
{
// Unsigned comparisons as signed ones, both sides shifted by 2^31.
constexpr std::uint32_t SIGNE = 0x80000000u;

inline __m256i charger(const std::uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four outputs.
inline void copier4(std::uint32_t* vers, const std::uint32_t* depuis)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vers), _mm_loadu_si128(reinterpret_cast<const __m128i*>(depuis)));
}

inline void ranger(std::uint32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline __m256i signee(std::uint32_t seuil)
{
    return _mm256_set1_epi32(static_cast<int>(seuil ^ SIGNE));
}

// -1 in each lane where the output exceeds the threshold (both given shifted).
inline __m256i depasse(__m256i xSigne, __m256i seuilSigne)
{
    return _mm256_cmpgt_epi32(xSigne, seuilSigne);
}

inline __m256i tordre8(__m256i mot, __m256i suivant, __m256i lointain)
{
    const __m256i y = _mm256_or_si256(_mm256_and_si256(mot, _mm256_set1_epi32(static_cast<int>(HAUT))),
                                      _mm256_and_si256(suivant, _mm256_set1_epi32(static_cast<int>(BAS))));
    // MATRICE where the low bit of y is 1: that bit spread over the lane.
    const __m256i impair = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
    const __m256i terme = _mm256_and_si256(impair, _mm256_set1_epi32(static_cast<int>(MATRICE)));
    return _mm256_xor_si256(_mm256_xor_si256(lointain, _mm256_srli_epi32(y, 1)), terme);
}

inline __m256i temperer8(__m256i y)
{
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(0x9d2c5680)));
    y = _mm256_xor_si256(y,
                         _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(0xefc60000u))));
    return _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
}

// Each word is tempered as soon as it is twisted, in the same pass. The
// words from 227 on take words twisted at least 227 places before: eight
// lanes at a time see them new, as the one-at-a-time order does.
void regenerer(std::uint32_t* mt, std::uint32_t* tirages)
{
    int kk = 0;
    for (; kk + 8 <= N - M; kk += 8)
    {
        const __m256i mot = tordre8(charger(mt + kk), charger(mt + kk + 1), charger(mt + kk + M));
        ranger(mt + kk, mot);
        ranger(tirages + kk, temperer8(mot));
    }
    for (; kk < N - M; kk++)
    {
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + M]);
        tirages[kk] = temperer(mt[kk]);
    }
    for (; kk + 8 <= N - 1; kk += 8)
    {
        const __m256i mot = tordre8(charger(mt + kk), charger(mt + kk + 1), charger(mt + kk + (M - N)));
        ranger(mt + kk, mot);
        ranger(tirages + kk, temperer8(mot));
    }
    for (; kk < N - 1; kk++)
    {
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + (M - N)]);
        tirages[kk] = temperer(mt[kk]);
    }
    mt[N - 1] = tordre(mt[N - 1], mt[0], mt[M - 1]);
    tirages[N - 1] = temperer(mt[N - 1]);
}

// Eight positions: 0, 1 or 2 + 2 x litter, in 32-bit lanes. The litter
// size by a shift, or by comparisons with its thresholds.
template <bool parDecalage>
inline __m256i extras8(const std::uint32_t* tirages, __m256i seuilSurvie, __m256i seuilProcreation,
                       const __m256i* seuilsLitiere, int nbSeuils, int decalage, __m256i avecPorteeMin)
{
    const __m256i signe = _mm256_set1_epi32(static_cast<int>(SIGNE));
    const __m256i survie = _mm256_xor_si256(charger(tirages), signe);
    const __m256i procreation = _mm256_xor_si256(charger(tirages + 1), signe);
    __m256i avecPortee;
    if (parDecalage)
    {
        const __m256i tailleMoinsMin = _mm256_srl_epi32(charger(tirages + 2), _mm_cvtsi32_si128(decalage));
        avecPortee = _mm256_add_epi32(avecPorteeMin, _mm256_add_epi32(tailleMoinsMin, tailleMoinsMin));
    }
    else
    {
        const __m256i portee = _mm256_xor_si256(charger(tirages + 2), signe);
        __m256i moinsTaille = _mm256_setzero_si256(); // minus the sizes passed
        for (int t = 0; t < nbSeuils; t++)
            moinsTaille = _mm256_add_epi32(moinsTaille, depasse(portee, seuilsLitiere[t]));
        avecPortee = _mm256_sub_epi32(avecPorteeMin, _mm256_add_epi32(moinsTaille, moinsTaille));
    }
    const __m256i vivante =
        _mm256_blendv_epi8(avecPortee, _mm256_set1_epi32(1), depasse(procreation, seuilProcreation));
    return _mm256_andnot_si256(depasse(survie, seuilSurvie), vivante);
}

template <bool parDecalage>
std::size_t extrasParVecteurs(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie,
                              const Seuils& seuils, ExtraCourt* extras)
{
    const __m256i survie = signee(seuilSurvie);
    const __m256i procreation = signee(seuils.procreation);
    __m256i litiere[NBRSEUILSLITIEREMAX];
    for (int t = 0; t < seuils.nbSeuilsLitiere; t++)
        litiere[t] = signee(seuils.litiere[t]);
    const __m256i avecPorteeMin = _mm256_set1_epi32(2 + 2 * seuils.minPetits);
    const int nb = seuils.nbSeuilsLitiere;
    const int d = seuils.decalageLitiere;
    // Four vectors of 32-bit extras packed into 32 bytes; the packs work
    // within each half, the permutation puts the quarters back in order.
    const __m256i ordre = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t p = 0;
    for (; p + 32 <= n; p += 32)
    {
        const __m256i a = extras8<parDecalage>(tirages + p, survie, procreation, litiere, nb, d, avecPorteeMin);
        const __m256i b = extras8<parDecalage>(tirages + p + 8, survie, procreation, litiere, nb, d, avecPorteeMin);
        const __m256i c = extras8<parDecalage>(tirages + p + 16, survie, procreation, litiere, nb, d, avecPorteeMin);
        const __m256i e = extras8<parDecalage>(tirages + p + 24, survie, procreation, litiere, nb, d, avecPorteeMin);
        const __m256i octets = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, e));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(extras + p), _mm256_permutevar8x32_epi32(octets, ordre));
    }
    return p;
}

void calculerExtras(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                    ExtraCourt* extras)
{
    std::size_t p = 0;
    if (seuils.decalageLitiere > 0)
        p = extrasParVecteurs<true>(tirages, n, seuilSurvie, seuils, extras);
    else if (seuils.nbSeuilsLitiere >= 0)
        p = extrasParVecteurs<false>(tirages, n, seuilSurvie, seuils, extras);
    // The last positions; all of them for litters sized by uniform_int's
    // arithmetic.
    NOYAUXPORTABLES.calculerExtras(tirages + p, n - p, seuilSurvie, seuils, extras + p);
}

// Extras in words are rare (litters of more than 126): the portable loop.
void calculerExtrasLongs(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                         ExtraLong* extras)
{
    NOYAUXPORTABLES.calculerExtrasLongs(tirages, n, seuilSurvie, seuils, extras);
}

// The loop's critical path is the chain of decalage alone: the load of
// rangee[decalage], whose row rangee = extras + j is worked out from the list
// of females ahead of it, then the add to decalage; two instructions a
// female. The empty asm keeps the compiler from forming j + decalage first,
// for the copies' sake, and loading from it: a third instruction on that
// path. The copies hang off the chain and fill its idle cycles; they copy
// whole vectors, past their end, and the next copy writes over the rest.
template <typename E, bool porteesCourtes>
std::size_t suivreFemellesDe(const std::uint32_t* femelles, std::size_t nbFemelles, std::size_t nbLapins,
                             const std::uint32_t* tirages, const E* extras, std::uint32_t* tiragesMort,
                             std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance)
{
    std::size_t decalage = 0;
    std::size_t suivant = 0;
    std::size_t naissances = 0;
    for (std::size_t k = 0; k < nbFemelles; k++)
    {
        const std::size_t j = femelles[k];
        const E* rangee = extras + j;
        __asm__("" : "+r"(rangee));
        const std::size_t extra = rangee[decalage];

        const std::uint32_t* depuis = tirages + suivant + decalage;
        std::uint32_t* vers = tiragesMort + suivant;
        ranger(vers, charger(depuis));
        for (std::size_t c = 8; c <= j - suivant; c += 8)
            ranger(vers + c, charger(depuis + c));

        const std::size_t debut = j + decalage;
        const std::size_t tiragesPortee = extra > 1 ? extra - 2 : 0;
        static_assert(TIRAGESPORTEECOURTE == 12, "a short litter's draws are a vector and a half");
        if (porteesCourtes)
        {
            ranger(tiragesNaissance + naissances, charger(tirages + debut + 3));
            copier4(tiragesNaissance + naissances + 8, tirages + debut + 11);
        }
        else
        {
            // Sixteen whatever the litter, without a branch: all of a litter
            // of seven or eight.
            ranger(tiragesNaissance + naissances, charger(tirages + debut + 3));
            ranger(tiragesNaissance + naissances + 8, charger(tirages + debut + 11));
            for (std::size_t c = 16; c < tiragesPortee; c += 8)
                ranger(tiragesNaissance + naissances + c, charger(tirages + debut + 3 + c));
        }
        naissances += tiragesPortee;
        decalage += extra;
        suivant = j + 1;
    }
    for (std::size_t r = suivant; r < nbLapins; r += 8)
        ranger(tiragesMort + r, charger(tirages + r + decalage));
    *nbTiragesNaissance = naissances;
    return nbLapins + decalage;
}

void masquerSurvie(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuil, std::uint64_t* masque)
{
    const __m256i signe = _mm256_set1_epi32(static_cast<int>(SIGNE));
    const __m256i seuilSigne = signee(seuil);
    const __m256i ordre = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t m = 0;
    for (; (m + 1) * 64 <= n; m++)
    {
        std::uint64_t meurent = 0;
        for (unsigned int moitie = 0; moitie < 2; moitie++)
        {
            const std::uint32_t* t = tirages + m * 64 + moitie * 32;
            const __m256i a = depasse(_mm256_xor_si256(charger(t), signe), seuilSigne);
            const __m256i b = depasse(_mm256_xor_si256(charger(t + 8), signe), seuilSigne);
            const __m256i c = depasse(_mm256_xor_si256(charger(t + 16), signe), seuilSigne);
            const __m256i d = depasse(_mm256_xor_si256(charger(t + 24), signe), seuilSigne);
            const __m256i octets = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
            const unsigned int bits =
                static_cast<unsigned int>(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(octets, ordre)));
            meurent |= static_cast<std::uint64_t>(bits) << (32 * moitie);
        }
        masque[m] = ~meurent;
    }
    NOYAUXPORTABLES.masquerSurvie(tirages + m * 64, n - m * 64, seuil, masque + m);
}

// For each byte, the positions of its 1 bits, in order.
struct Positions
{
    std::uint8_t octets[256][8];
};
constexpr Positions positionsParOctet()
{
    Positions p{};
    for (unsigned int octet = 0; octet < 256; octet++)
    {
        unsigned int n = 0;
        for (unsigned int bit = 0; bit < 8; bit++)
            if (octet >> bit & 1u)
                p.octets[octet][n++] = static_cast<std::uint8_t>(bit);
    }
    return p;
}
alignas(64) constexpr Positions POSITIONS = positionsParOctet();

std::size_t listerUns(const std::uint64_t* mots, std::size_t nbMots, std::uint32_t* positions)
{
    std::size_t n = 0;
    for (std::size_t m = 0; m < nbMots; m++)
    {
        const std::uint64_t mot = mots[m];
        for (unsigned int o = 0; o < 8; o++)
        {
            const unsigned int octet = static_cast<unsigned int>(mot >> (8 * o)) & 0xffu;
            const __m256i huit =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(POSITIONS.octets[octet])));
            ranger(positions + n, _mm256_add_epi32(huit, _mm256_set1_epi32(static_cast<int>(m * 64 + 8 * o))));
            n += static_cast<std::size_t>(_mm_popcnt_u32(octet));
        }
    }
    return n;
}

void compacter(const std::uint64_t* entree, std::size_t nbMots, const std::uint64_t* garder, std::uint64_t* plan,
               Ecriture* ecriture)
{
    Ecriture e = *ecriture;
    for (std::size_t m = 0; m < nbMots; m++)
    {
        const std::uint64_t mot = entree[m]; // read before the writing can reach it
        ajouter(_pext_u64(mot, garder[m]), static_cast<unsigned int>(_mm_popcnt_u64(garder[m])), plan, e);
    }
    *ecriture = e;
}

void naitre(const std::uint32_t* tirages, std::size_t nb, const Seuils& seuils, std::uint64_t* const plans[3],
            Ecriture ecritures[3])
{
    const __m256i signe = _mm256_set1_epi32(static_cast<int>(SIGNE));
    const __m256i femelle = signee(seuils.femelle);
    const __m256i maturite0 = signee(seuils.maturite[0]);
    const __m256i maturite1 = signee(seuils.maturite[1]);
    const __m256i maturite2 = signee(seuils.maturite[2]);
    // Pairs (sex, maturity) to the sexes in the low half, maturities in the high one.
    const __m256i separer = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const std::size_t parHuit = nb / 8 * 8;
    for (std::size_t debut = 0; debut < parHuit; debut += 64)
    {
        const unsigned int nombre = parHuit - debut < 64 ? static_cast<unsigned int>(parHuit - debut) : 64;
        std::uint64_t bits[3] = {0, 0, 0};
        for (unsigned int i = 0; i < nombre; i += 8)
        {
            const std::uint32_t* paires = tirages + 2 * (debut + i);
            const __m256i bas = _mm256_permutevar8x32_epi32(charger(paires), separer);
            const __m256i haut = _mm256_permutevar8x32_epi32(charger(paires + 8), separer);
            const __m256i genres = _mm256_xor_si256(_mm256_permute2x128_si256(bas, haut, 0x20), signe);
            const __m256i maturites = _mm256_xor_si256(_mm256_permute2x128_si256(bas, haut, 0x31), signe);
            const __m256i apres5 = depasse(maturites, maturite0);
            const __m256i apres6 = depasse(maturites, maturite1);
            const __m256i apres7 = depasse(maturites, maturite2);
            // ageMaturite - AGEMATURITEMIN counts the thresholds passed, which are nested:
            // its low bit is their parity, its high bit the middle one.
            const unsigned int f =
                ~static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(depasse(genres, femelle)))) & 0xffu;
            const unsigned int m0 = static_cast<unsigned int>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_xor_si256(_mm256_xor_si256(apres5, apres6), apres7))));
            const unsigned int m1 = static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(apres6)));
            bits[0] |= static_cast<std::uint64_t>(f) << i;
            bits[1] |= static_cast<std::uint64_t>(m0) << i;
            bits[2] |= static_cast<std::uint64_t>(m1) << i;
        }
        for (int q = 0; q < 3; q++)
            ajouter(bits[q], nombre, plans[q], ecritures[q]);
    }
    NOYAUXPORTABLES.naitre(tirages + 2 * parHuit, nb - parHuit, seuils, plans, ecritures);
}
} // namespace

extern const Noyaux NOYAUXAVX2 = LAPINS_TABLE_NOYAUX("avx2");
