// The kernels with AVX-512 (F, BW, VL), BMI2 and POPCNT, sixteen 32-bit
// lanes at a time, the masks of the comparisons kept as bits. This unit is
// built with those instruction sets only, and noyauxChoisis() sends work here
// only on processors that have them and whose system saves the wide
// registers. As the AVX2 unit, it shares no code with the others: only
// intrinsics, what it defines itself and noyaux_communs.h, all in anonymous
// namespaces; what it leaves to the portable kernels goes through their table.
#include "noyaux.h"
#include "noyaux_communs.h"

#ifndef __x86_64__
#error "the AVX-512 loops take 64-bit x86 instructions: configure with -DLAPINS_AVX512=OFF for this target"
#endif

// g++ 12's AVX-512 shifts start from an "undefined" vector that its own
// warnings then call uninitialised, at the header's lines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace
{
inline __m512i charger(const std::uint32_t* p)
{
    return _mm512_loadu_si512(p);
}

inline void ranger(std::uint32_t* p, __m512i v)
{
    _mm512_storeu_si512(p, v);
}

// Eight outputs. The chain's short copies go eight at a time: sixteen
// straddle a cache line every time, and cost it more than they save.
inline void copier8(std::uint32_t* vers, const std::uint32_t* depuis)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vers), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depuis)));
}

inline void copier4(std::uint32_t* vers, const std::uint32_t* depuis)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vers), _mm_loadu_si128(reinterpret_cast<const __m128i*>(depuis)));
}

inline __m512i chargerMasque(__mmask16 lanes, const std::uint32_t* p)
{
    return _mm512_maskz_loadu_epi32(lanes, p);
}

inline __m512i diffuser(std::uint32_t x)
{
    return _mm512_set1_epi32(static_cast<int>(x));
}

// The first n lanes, n at most 16.
inline __mmask16 premieres(std::size_t n)
{
    return n >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << n) - 1);
}

inline __m512i tordre16(__m512i mot, __m512i suivant, __m512i lointain)
{
    const __m512i y = _mm512_ternarylogic_epi32(mot, suivant, diffuser(HAUT), 0xe4); // (mot & HAUT) | (suivant & ~HAUT)
    // MATRICE where the low bit of y is 1.
    const __mmask16 impair = _mm512_test_epi32_mask(y, diffuser(1));
    const __m512i decale = _mm512_xor_si512(lointain, _mm512_srli_epi32(y, 1));
    return _mm512_mask_xor_epi32(decale, impair, decale, diffuser(MATRICE));
}

// y ^ (x & c), in one instruction.
inline __m512i xorEt(__m512i y, __m512i x, __m512i c)
{
    return _mm512_ternarylogic_epi32(y, x, c, 0x78);
}

inline __m512i temperer16(__m512i y)
{
    y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 11));
    y = xorEt(y, _mm512_slli_epi32(y, 7), diffuser(0x9d2c5680u));
    y = xorEt(y, _mm512_slli_epi32(y, 15), diffuser(0xefc60000u));
    return _mm512_xor_si512(y, _mm512_srli_epi32(y, 18));
}

// Twists and tempers the state sixteen words at a time, in the order of
// its whole vectors, the last one included: 624 is 39 of them. Word i takes
// the word 397 places after it as the array holds it then: not yet twisted
// for i below 227, twisted already (227 places before) from there on, as in
// the one-at-a-time order; for the vector at 224 the far words wrap round
// the array's end. Every load is of a whole vector (the one after, for each
// word's next word; two neighbours, for the far words), so that none
// straddles two vectors just stored: a load that does waits for both
// stores to reach the cache, where a load of a vector just stored takes it
// from the store itself.
void regenerer(std::uint32_t* mt, std::uint32_t* tirages)
{
    static_assert(N % 16 == 0 && (M + 3) % 16 == 0, "the state is whole vectors, its far words three lanes off");
    constexpr int LOINTAIN = M + 3; // the vector holding the far words of the next one's first three
    __m512i courant = charger(mt);
    __m512i loinBas = charger(mt + (LOINTAIN - 16));
    for (int kk = 0; kk < N; kk += 16)
    {
        const __m512i apres = charger(mt + (kk + 16) % N);
        const __m512i loinHaut = charger(mt + (kk + LOINTAIN) % N);
        const __m512i mot =
            tordre16(courant, _mm512_alignr_epi32(apres, courant, 1), _mm512_alignr_epi32(loinHaut, loinBas, 13));
        ranger(mt + kk, mot);
        ranger(tirages + kk, temperer16(mot));
        courant = apres;
        loinBas = loinHaut;
    }
}

// Sixteen positions, from the first lanes only: 0, 1 or 2 + 2 x litter, in
// bytes. The litter size by a shift, or by counting its thresholds passed.
template <bool parDecalage>
inline __m128i extras16(const std::uint32_t* tirages, __mmask16 lanes, __m512i seuilSurvie, __m512i seuilProcreation,
                        const __m512i* seuilsLitiere, int nbSeuils, __m128i decalage, __m512i avecPorteeMin)
{
    const __m512i survie = chargerMasque(lanes, tirages);
    const __m512i procreation = chargerMasque(lanes, tirages + 1);
    const __m512i portee = chargerMasque(lanes, tirages + 2);
    __m512i avecPortee;
    if (parDecalage)
    {
        const __m512i tailleMoinsMin = _mm512_srl_epi32(portee, decalage);
        avecPortee = _mm512_add_epi32(avecPorteeMin, _mm512_add_epi32(tailleMoinsMin, tailleMoinsMin));
    }
    else
    {
        avecPortee = avecPorteeMin;
        for (int t = 0; t < nbSeuils; t++)
            avecPortee = _mm512_mask_add_epi32(avecPortee, _mm512_cmpgt_epu32_mask(portee, seuilsLitiere[t]),
                                               avecPortee, diffuser(2));
    }
    const __m512i vivante =
        _mm512_mask_blend_epi32(_mm512_cmple_epu32_mask(procreation, seuilProcreation), diffuser(1), avecPortee);
    return _mm512_maskz_cvtepi32_epi8(_mm512_mask_cmple_epu32_mask(lanes, survie, seuilSurvie), vivante);
}

template <bool parDecalage>
void extrasParVecteurs(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                       ExtraCourt* extras)
{
    const __m512i survie = diffuser(seuilSurvie);
    const __m512i procreation = diffuser(seuils.procreation);
    __m512i litiere[NBRSEUILSLITIEREMAX];
    for (int t = 0; t < seuils.nbSeuilsLitiere; t++)
        litiere[t] = diffuser(seuils.litiere[t]);
    const __m512i avecPorteeMin = _mm512_set1_epi32(2 + 2 * seuils.minPetits);
    const int nb = seuils.nbSeuilsLitiere;
    const __m128i d = _mm_cvtsi32_si128(seuils.decalageLitiere);
    std::size_t p = 0;
    for (; p + 16 <= n; p += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(extras + p),
            extras16<parDecalage>(tirages + p, 0xffff, survie, procreation, litiere, nb, d, avecPorteeMin));
    if (p < n)
    {
        const __mmask16 lanes = premieres(n - p);
        _mm_mask_storeu_epi8(
            extras + p, lanes,
            extras16<parDecalage>(tirages + p, lanes, survie, procreation, litiere, nb, d, avecPorteeMin));
    }
}

void calculerExtras(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                    ExtraCourt* extras)
{
    if (seuils.decalageLitiere > 0)
        extrasParVecteurs<true>(tirages, n, seuilSurvie, seuils, extras);
    else if (seuils.nbSeuilsLitiere >= 0)
        extrasParVecteurs<false>(tirages, n, seuilSurvie, seuils, extras);
    else // litters sized by uniform_int's arithmetic
        NOYAUXPORTABLES.calculerExtras(tirages, n, seuilSurvie, seuils, extras);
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
        copier8(vers, depuis);
        for (std::size_t c = 8; c <= j - suivant; c += 8)
            copier8(vers + c, depuis + c);

        const std::uint32_t* portee = tirages + j + decalage + 3;
        const std::size_t tiragesPortee = extra > 1 ? extra - 2 : 0;
        static_assert(TIRAGESPORTEECOURTE == 12, "a short litter's draws are eight outputs and four");
        if (porteesCourtes)
        {
            copier8(tiragesNaissance + naissances, portee);
            copier4(tiragesNaissance + naissances + 8, portee + 8);
        }
        else
        {
            // Sixteen whatever the litter, without a branch: all of a litter
            // of seven or eight.
            copier8(tiragesNaissance + naissances, portee);
            copier8(tiragesNaissance + naissances + 8, portee + 8);
            for (std::size_t c = 16; c < tiragesPortee; c += 16)
                ranger(tiragesNaissance + naissances + c, charger(portee + c));
        }
        naissances += tiragesPortee;
        decalage += extra;
        suivant = j + 1;
    }
    for (std::size_t r = suivant; r < nbLapins; r += 16)
        ranger(tiragesMort + r, charger(tirages + r + decalage));
    *nbTiragesNaissance = naissances;
    return nbLapins + decalage;
}

// Sixty-four verdicts, from the first n outputs only, n at most 64.
inline std::uint64_t vivants64(const std::uint32_t* tirages, std::size_t n, __m512i seuil)
{
    std::uint64_t bits = 0;
    for (unsigned int q = 0; q < 4 && 16 * q < n; q++)
    {
        const __mmask16 lanes = premieres(n - 16 * q);
        const __mmask16 vivants = _mm512_mask_cmple_epu32_mask(lanes, chargerMasque(lanes, tirages + 16 * q), seuil);
        bits |= static_cast<std::uint64_t>(vivants) << (16 * q);
    }
    return bits;
}

void masquerSurvie(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuil, std::uint64_t* masque)
{
    const __m512i s = diffuser(seuil);
    std::size_t m = 0;
    for (; (m + 1) * 64 <= n; m++)
    {
        const std::uint32_t* t = tirages + 64 * m;
        masque[m] = static_cast<std::uint64_t>(_mm512_cmple_epu32_mask(charger(t), s)) |
                    static_cast<std::uint64_t>(_mm512_cmple_epu32_mask(charger(t + 16), s)) << 16 |
                    static_cast<std::uint64_t>(_mm512_cmple_epu32_mask(charger(t + 32), s)) << 32 |
                    static_cast<std::uint64_t>(_mm512_cmple_epu32_mask(charger(t + 48), s)) << 48;
    }
    if (64 * m < n)
        masque[m] = vivants64(tirages + 64 * m, n - 64 * m, s);
}

// Sixteen bits at a time, their indices packed to the front of a vector.
std::size_t listerUns(const std::uint64_t* mots, std::size_t nbMots, std::uint32_t* positions)
{
    const __m512i rangs = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::size_t n = 0;
    for (std::size_t m = 0; m < nbMots; m++)
    {
        const std::uint64_t mot = mots[m];
        for (unsigned int q = 0; q < 4; q++)
        {
            const __mmask16 uns = static_cast<__mmask16>(mot >> (16 * q));
            const __m512i indices = _mm512_add_epi32(rangs, diffuser(static_cast<std::uint32_t>(64 * m + 16 * q)));
            ranger(positions + n, _mm512_maskz_compress_epi32(uns, indices));
            n += static_cast<std::size_t>(_mm_popcnt_u32(uns));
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

// Sixteen newborns from their pairs of draws, from the first n only: the
// bits of sex (1 female) and of ageMaturite - AGEMATURITEMIN.
struct Naissances16
{
    __mmask16 femelles;
    __mmask16 bit0;
    __mmask16 bit1;
};

inline Naissances16 naitre16(const std::uint32_t* paires, std::size_t n, __m512i femelle, const __m512i maturite[3])
{
    const __mmask16 lanes = premieres(n);
    const __m512i bas = chargerMasque(premieres(2 * n), paires);
    const __m512i haut = chargerMasque(2 * n > 16 ? premieres(2 * n - 16) : 0, paires + 16);
    const __m512i genres = _mm512_permutex2var_epi32(
        bas, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), haut);
    const __m512i maturites = _mm512_permutex2var_epi32(
        bas, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), haut);
    const unsigned int apres5 = _mm512_cmpgt_epu32_mask(maturites, maturite[0]);
    const unsigned int apres6 = _mm512_cmpgt_epu32_mask(maturites, maturite[1]);
    const unsigned int apres7 = _mm512_cmpgt_epu32_mask(maturites, maturite[2]);
    // ageMaturite - AGEMATURITEMIN counts the thresholds passed, which are
    // nested: its low bit is their parity, its high bit the middle one.
    return {_mm512_mask_cmple_epu32_mask(lanes, genres, femelle),
            static_cast<__mmask16>((apres5 ^ apres6 ^ apres7) & lanes), static_cast<__mmask16>(apres6 & lanes)};
}

void naitre(const std::uint32_t* tirages, std::size_t nb, const Seuils& seuils, std::uint64_t* const plans[3],
            Ecriture ecritures[3])
{
    const __m512i femelle = diffuser(seuils.femelle);
    const __m512i maturite[3] = {diffuser(seuils.maturite[0]), diffuser(seuils.maturite[1]),
                                 diffuser(seuils.maturite[2])};
    for (std::size_t debut = 0; debut < nb; debut += 64)
    {
        const unsigned int nombre = nb - debut < 64 ? static_cast<unsigned int>(nb - debut) : 64;
        std::uint64_t bits[3] = {0, 0, 0};
        for (unsigned int i = 0; i < nombre; i += 16)
        {
            const unsigned int restants = nombre - i;
            const Naissances16 n =
                naitre16(tirages + 2 * (debut + i), restants < 16 ? restants : 16, femelle, maturite);
            bits[0] |= static_cast<std::uint64_t>(n.femelles) << i;
            bits[1] |= static_cast<std::uint64_t>(n.bit0) << i;
            bits[2] |= static_cast<std::uint64_t>(n.bit1) << i;
        }
        for (int q = 0; q < 3; q++)
            ajouter(bits[q], nombre, plans[q], ecritures[q]);
    }
}
} // namespace

extern const Noyaux NOYAUXAVX512 = LAPINS_TABLE_NOYAUX("avx512");
