// The kernels in plain C++, for any machine: the statement of what the
// accelerated units do faster.
#include "conversions.h"
#include "noyaux.h"
#include "noyaux_communs.h"

#include <cstring>

namespace
{

void regenerer(std::uint32_t* mt, std::uint32_t* tirages)
{
    int kk = 0;
    for (; kk < N - M; kk++)
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + M]);
    for (; kk < N - 1; kk++)
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + (M - N)]);
    mt[N - 1] = tordre(mt[N - 1], mt[0], mt[M - 1]);

    for (int i = 0; i < N; i++)
        tirages[i] = temperer(mt[i]);
}

// What a female starting at p takes, from her survival, her procreation and
// her litter's size, without a branch: plain loops of it vectorise.
template <typename E>
E extraSelon(std::uint32_t survie, std::uint32_t procreation, unsigned int taille, std::uint32_t seuilSurvie,
             const Seuils& seuils)
{
    const unsigned int vit = survie <= seuilSurvie ? 1u : 0u;
    const unsigned int procree = procreation <= seuils.procreation ? 1u : 0u;
    return static_cast<E>(vit * (1u + procree * (1u + 2u * taille)));
}

template <typename E>
void calculerExtrasDe(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                      E* extras)
{
    // The litter's size, by the cheapest of three equal ways.
    if (seuils.decalageLitiere > 0)
    {
        const unsigned int decalage = static_cast<unsigned int>(seuils.decalageLitiere);
        for (std::size_t p = 0; p < n; p++)
            extras[p] = extraSelon<E>(tirages[p], tirages[p + 1],
                                      static_cast<unsigned int>(seuils.minPetits) + (tirages[p + 2] >> decalage),
                                      seuilSurvie, seuils);
    }
    else if (seuils.nbSeuilsLitiere >= 0)
    {
        for (std::size_t p = 0; p < n; p++)
        {
            unsigned int taille = static_cast<unsigned int>(seuils.minPetits);
            for (int t = 0; t < seuils.nbSeuilsLitiere; t++)
                taille += tirages[p + 2] > seuils.litiere[t] ? 1u : 0u;
            extras[p] = extraSelon<E>(tirages[p], tirages[p + 1], taille, seuilSurvie, seuils);
        }
    }
    else
    {
        for (std::size_t p = 0; p < n; p++)
            extras[p] = extraSelon<E>(
                tirages[p], tirages[p + 1],
                static_cast<unsigned int>(uniform_int_from(seuils.minPetits, seuils.maxPetits, tirages[p + 2])),
                seuilSurvie, seuils);
    }
}

void calculerExtras(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                    ExtraCourt* extras)
{
    calculerExtrasDe(tirages, n, seuilSurvie, seuils, extras);
}

void calculerExtrasLongs(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie, const Seuils& seuils,
                         ExtraLong* extras)
{
    calculerExtrasDe(tirages, n, seuilSurvie, seuils, extras);
}

// Copies n outputs, at least 8, in blocks of 8, up to 7 past the end: a
// fixed-size copy is a couple of moves, where a copy of any length is a call
// and a loop.
void copier(std::uint32_t* vers, const std::uint32_t* depuis, std::size_t n)
{
    std::memcpy(vers, depuis, 8 * sizeof(std::uint32_t));
    for (std::size_t c = 8; c < n; c += 8)
        std::memcpy(vers + c, depuis + c, 8 * sizeof(std::uint32_t));
}

// Small litters: the largest one's draws, whatever this one's, rather than a
// branch on a size that is random.
//
// The loop's critical path is the chain of decalage alone: the load of
// rangee[decalage], whose row rangee = extras + j comes from the list of
// females, ahead of it, then the add to decalage. Where the compiler takes
// GNU asm, an empty one keeps it from forming j + decalage first (for the
// copies) and loading from that: a third instruction on the path.
template <typename E, bool porteesCourtes>
std::size_t suivreFemellesDe(const std::uint32_t* femelles, std::size_t nbFemelles, std::size_t nbLapins,
                             const std::uint32_t* tirages, const E* extras, std::uint32_t* tiragesMort,
                             std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance)
{
    std::size_t decalage = 0; // outputs taken so far beyond one a rabbit
    std::size_t suivant = 0;  // first rabbit whose survival output is not copied yet
    std::size_t naissances = 0;
    for (std::size_t k = 0; k < nbFemelles; k++)
    {
        // The rabbits up to this female, she included, start where the
        // female before left off; her extra moves those after her.
        const std::size_t j = femelles[k];
        const E* rangee = extras + j;
#if defined(__GNUC__)
        __asm__("" : "+r"(rangee));
#endif
        const std::size_t extra = rangee[decalage];
        copier(tiragesMort + suivant, tirages + suivant + decalage, j + 1 - suivant);
        const std::size_t debut = j + decalage;
        const std::size_t tiragesPortee = extra >= 2 ? extra - 2 : 0;
        copier(tiragesNaissance + naissances, tirages + debut + 3,
               porteesCourtes ? TIRAGESPORTEECOURTE : tiragesPortee);
        naissances += tiragesPortee;
        decalage += extra;
        suivant = j + 1;
    }
    if (nbLapins > suivant)
        copier(tiragesMort + suivant, tirages + suivant + decalage, nbLapins - suivant);
    *nbTiragesNaissance = naissances;
    return nbLapins + decalage;
}

// The word whose byte i, from the low end, is p[i], on any byte order. Where
// the machine is little-endian, a plain load: spelt out in shifts, clang
// unrolls the caller's byte pass into registers and assembles them one by one.
std::uint64_t huitOctets(const unsigned char* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t mot;
    std::memcpy(&mot, p, sizeof mot);
    return mot;
#else
    using M = std::uint64_t;
    return M{p[0]} | M{p[1]} << 8 | M{p[2]} << 16 | M{p[3]} << 24 | M{p[4]} << 32 | M{p[5]} << 40 | M{p[6]} << 48 |
           M{p[7]} << 56;
#endif
}

void masquerSurvie(const std::uint32_t* tirages, std::size_t n, std::uint32_t seuil, std::uint64_t* masque)
{
    for (std::size_t m = 0; m * 64 < n; m++)
    {
        const std::size_t fin = n - m * 64 < 64 ? n - m * 64 : 64;
        // A byte of verdict a rabbit, which the compiler can vectorise...
        unsigned char vivants[64] = {};
        for (std::size_t i = 0; i < fin; i++)
            vivants[i] = tirages[m * 64 + i] <= seuil ? 1 : 0;
        // ... then eight bytes of 0 or 1 to eight bits: the product sends
        // byte i's bit to bit 56 + i, and nothing else there.
        std::uint64_t mot = 0;
        for (unsigned int o = 0; o < 8; o++)
            mot |= ((huitOctets(vivants + 8 * o) * 0x0102040810204080ULL) >> 56) << (8 * o);
        masque[m] = mot;
    }
}

std::size_t listerUns(const std::uint64_t* mots, std::size_t nbMots, std::uint32_t* positions)
{
    std::size_t n = 0;
    for (std::size_t m = 0; m < nbMots; m++)
    {
        for (unsigned int i = 0; i < 64; i++)
        {
            positions[n] = static_cast<std::uint32_t>(m * 64 + i);
            n += mots[m] >> i & 1u;
        }
    }
    return n;
}

// For each byte of flags and each byte of bits, the bits whose flag is 1,
// packed to the low end in order.
struct Extractions
{
    std::uint8_t octets[256][256];
    std::uint8_t nombres[256]; // the 1 flags of each byte
};
Extractions extractions()
{
    Extractions e{};
    for (unsigned int drapeaux = 0; drapeaux < 256; drapeaux++)
        for (unsigned int bits = 0; bits < 256; bits++)
        {
            unsigned int n = 0;
            unsigned int garde = 0;
            for (unsigned int i = 0; i < 8; i++)
                if (drapeaux >> i & 1u)
                    garde |= (bits >> i & 1u) << n++;
            e.octets[drapeaux][bits] = static_cast<std::uint8_t>(garde);
            e.nombres[drapeaux] = static_cast<std::uint8_t>(n);
        }
    return e;
}
// Filled at start-up: too many steps for a compiler's constant evaluation.
const Extractions EXTRACTIONS = extractions();

void compacter(const std::uint64_t* entree, std::size_t nbMots, const std::uint64_t* garder, std::uint64_t* plan,
               Ecriture* ecriture)
{
    for (std::size_t m = 0; m < nbMots; m++)
    {
        const std::uint64_t mot = entree[m]; // read before the writing can reach it
        std::uint64_t gardes = 0;
        unsigned int nombre = 0;
        for (unsigned int o = 0; o < 8; o++)
        {
            const unsigned int drapeaux = static_cast<unsigned int>(garder[m] >> (8 * o)) & 0xffu;
            const unsigned int bits = static_cast<unsigned int>(mot >> (8 * o)) & 0xffu;
            gardes |= static_cast<std::uint64_t>(EXTRACTIONS.octets[drapeaux][bits]) << nombre;
            nombre += EXTRACTIONS.nombres[drapeaux];
        }
        ajouter(gardes, nombre, plan, *ecriture);
    }
}

void naitre(const std::uint32_t* tirages, std::size_t nb, const Seuils& seuils, std::uint64_t* const plans[3],
            Ecriture ecritures[3])
{
    for (std::size_t debut = 0; debut < nb; debut += 64)
    {
        const unsigned int nombre = nb - debut < 64 ? static_cast<unsigned int>(nb - debut) : 64;
        std::uint64_t genre = 0;
        std::uint64_t maturite0 = 0;
        std::uint64_t maturite1 = 0;
        for (unsigned int i = 0; i < nombre; i++)
        {
            const std::uint32_t tirageGenre = tirages[2 * (debut + i)];
            const std::uint32_t tirageMaturite = tirages[2 * (debut + i) + 1];
            const unsigned int code = (tirageMaturite > seuils.maturite[0] ? 1u : 0u) +
                                      (tirageMaturite > seuils.maturite[1] ? 1u : 0u) +
                                      (tirageMaturite > seuils.maturite[2] ? 1u : 0u);
            genre |= static_cast<std::uint64_t>(tirageGenre <= seuils.femelle ? 1 : 0) << i;
            maturite0 |= static_cast<std::uint64_t>(code & 1u) << i;
            maturite1 |= static_cast<std::uint64_t>(code >> 1) << i;
        }
        ajouter(genre, nombre, plans[0], ecritures[0]);
        ajouter(maturite0, nombre, plans[1], ecritures[1]);
        ajouter(maturite1, nombre, plans[2], ecritures[2]);
    }
}
} // namespace

extern const Noyaux NOYAUXPORTABLES = LAPINS_TABLE_NOYAUX("portable");
