#include "population.h"

#include "mersenneTwister.h"
#include "vectorisation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

static_assert(std::is_trivially_copyable<Lapin>::value, "rabbits are moved as bytes");

namespace
{
// The walk takes the population a packet at a time, and the packet's outputs
// in one window from the generator.
constexpr std::size_t TAILLEPAQUET = 4096;
// Outputs a mature female may take beyond her survival draw: procreation,
// litter size, two for each newborn.
constexpr std::size_t TIRAGESFEMELLE = 2 + 2 * static_cast<std::size_t>(MAXPETITS);
constexpr std::size_t FENETRE = std::max<std::size_t>(65536, 2 * (1 + TIRAGESFEMELLE));
// Whether a whole packet always fits in the window, even if every rabbit in
// it were a mature female giving birth to the largest litter.
constexpr bool PAQUETTOUJOURSCOMPLET = TAILLEPAQUET * (1 + TIRAGESFEMELLE) <= FENETRE;
// Runs are copied 16 outputs at a time, possibly past their end.
constexpr std::size_t MARGE = 16;

// Copies n outputs; writes up to MARGE - 1 more, which the next run overwrites.
inline void copierSorties(std::uint32_t* vers, const std::uint32_t* depuis, std::size_t n)
{
    std::memcpy(vers, depuis, MARGE * sizeof(std::uint32_t));
    for (std::size_t k = MARGE; k < n; k += MARGE)
        std::memcpy(vers + k, depuis + k, MARGE * sizeof(std::uint32_t));
}

// A litter's size, as integer comparisons of its output with the first
// output of each size above MINPETITS, worked out once with uniform_int's
// own arithmetic: its conversions to and from double would otherwise sit on
// the walk's serial chain. A wide range keeps the arithmetic.
constexpr std::size_t NBRTAILLESLITIERE = static_cast<std::size_t>(MAXPETITS - MINPETITS);
constexpr bool LITIERESPARSEUILS = NBRTAILLESLITIERE <= 16;
struct SeuilsLitiere
{
    std::uint32_t premiere[LITIERESPARSEUILS ? NBRTAILLESLITIERE + 1 : 1]; // one more, never empty
};
constexpr SeuilsLitiere seuilsLitiere()
{
    SeuilsLitiere seuils{};
    for (std::size_t t = 0; LITIERESPARSEUILS && t < NBRTAILLESLITIERE; t++)
        seuils.premiere[t] =
            static_cast<std::uint32_t>(uniform_int_bound(MINPETITS, MAXPETITS, MINPETITS + 1 + static_cast<int>(t)));
    return seuils;
}
constexpr SeuilsLitiere SEUILSLITIERE = seuilsLitiere();
} // namespace

int nombrePetitsDe(std::uint32_t tirage)
{
    if (!LITIERESPARSEUILS)
        return uniform_int_from(MINPETITS, MAXPETITS, tirage);
    int nombre = MINPETITS;
    for (std::size_t t = 0; t < (LITIERESPARSEUILS ? NBRTAILLESLITIERE : 0); t++)
        nombre += tirage >= SEUILSLITIERE.premiere[t] ? 1 : 0;
    return nombre;
}

namespace
{
// Two gathers of the walk that compilers do not vectorise, done 64 or 8 at a
// time with SSE on x86-64; elsewhere, and at the ends, one at a time.
#if defined(__x86_64__)
#define LAPINS_X86 1
#endif

// Positions of the flags that are 1 among drapeaux[0, nombre), in order.
// Returns how many there are.
inline std::size_t positionsDesUns(const std::uint8_t* drapeaux, std::size_t nombre, std::uint32_t* positions)
{
    std::size_t n = 0;
    std::size_t k = 0;
#ifdef LAPINS_X86
    for (; k + 64 <= nombre; k += 64)
    {
        std::uint64_t masque = 0;
        for (unsigned q = 0; q < 4; q++)
        {
            // Flags are 0 or 1: shifted to the top bit of their byte, movemask reads them.
            const __m128i octets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drapeaux + k + 16 * q));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(octets, 7)));
            masque |= static_cast<std::uint64_t>(bits) << (16 * q);
        }
        for (; masque != 0; masque &= masque - 1)
            positions[n++] = static_cast<std::uint32_t>(k + static_cast<std::size_t>(__builtin_ctzll(masque)));
    }
#endif
    for (; k < nombre; k++)
    {
        positions[n] = static_cast<std::uint32_t>(k);
        n += drapeaux[k];
    }
    return n;
}

// Copies the rabbits of lapins[debut, nombre) whose flag is 1, in order, to
// survivants from ecriture on; returns where they end.
std::size_t garderParUn(const Lapin* lapins, const std::uint8_t* vit, std::size_t debut, std::size_t nombre,
                        Lapin* survivants, std::size_t ecriture)
{
    for (std::size_t k = debut; k < nombre; k++)
    {
        survivants[ecriture] = lapins[k];
        ecriture += vit[k];
    }
    return ecriture;
}

#ifdef LAPINS_X86
// For each mask of 8 flags, the shuffle that packs the flagged 16-bit rabbits.
struct Melanges
{
    std::uint8_t octets[256][16];
};
constexpr Melanges melanges()
{
    Melanges m{};
    for (unsigned masque = 0; masque < 256; masque++)
    {
        unsigned n = 0;
        for (unsigned lapin = 0; lapin < 8; lapin++)
        {
            if (masque >> lapin & 1u)
            {
                m.octets[masque][2 * n] = static_cast<std::uint8_t>(2 * lapin);
                m.octets[masque][2 * n + 1] = static_cast<std::uint8_t>(2 * lapin + 1);
                n++;
            }
        }
        for (unsigned o = 2 * n; o < 16; o++)
            m.octets[masque][o] = 0x80; // zero
    }
    return m;
}
alignas(16) constexpr Melanges MELANGES = melanges();

__attribute__((target("ssse3,popcnt"))) std::size_t garderParHuit(const Lapin* lapins, const std::uint8_t* vit,
                                                                  std::size_t nombre, Lapin* survivants)
{
    std::size_t ecriture = 0;
    std::size_t k = 0;
    for (; k + 8 <= nombre; k += 8)
    {
        const __m128i drapeaux = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vit + k));
        const unsigned masque = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(drapeaux, 7)));
        const __m128i huit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lapins + k));
        const __m128i melange = _mm_load_si128(reinterpret_cast<const __m128i*>(MELANGES.octets[masque]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(survivants + ecriture), _mm_shuffle_epi8(huit, melange));
        ecriture += static_cast<std::size_t>(__builtin_popcount(masque));
    }
    return garderParUn(lapins, vit, k, nombre, survivants, ecriture);
}
#endif

// Copies the rabbits whose flag is 1, in order, to survivants; returns how
// many. May write up to 7 rabbits past them, within survivants[0, nombre).
std::size_t garderSurvivants(const Lapin* lapins, const std::uint8_t* vit, std::size_t nombre, Lapin* survivants)
{
#ifdef LAPINS_X86
    static const bool parHuit = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    if (parHuit)
        return garderParHuit(lapins, vit, nombre, survivants);
#endif
    return garderParUn(lapins, vit, 0, nombre, survivants, 0);
}

// The month of one packet of rabbits. The draws are those of walking them in
// order: each rabbit takes one output for its survival; a mature female that
// survives takes one more for procreation and, if she gives birth, one for
// the litter size and two for each newborn.
//
// Only those females shift the outputs of the rabbits after them. So the walk
// first finds them, then follows them alone along the stream (the one serial
// chain), copying on the way every rabbit's survival output; the survival of
// the whole packet is then decided on those copies in straight loops that the
// compiler vectorises.
class Paquet
{
public:
    // Walks up to TAILLEPAQUET rabbits from lapins, packing the survivors,
    // aged, from survivants on (survivants <= lapins), and adding the
    // newborns to nouveauNes. Returns how many rabbits it walked; vivants
    // tells how many of them survived.
    LAPINS_VERSIONS std::size_t mois(Lapin* lapins, std::size_t restants, Lapin* survivants, std::size_t& vivants,
                                     NouveauNes& nouveauNes)
    {
        std::size_t nombre = std::min(restants, TAILLEPAQUET);
        unsigned int auMoinsUnVieux = 0;
        for (std::size_t k = 0; k < nombre; k++)
        {
            femelle[k] = static_cast<std::uint8_t>(lapins[k].femelleMature());
            vieux[k] = static_cast<std::uint8_t>(lapins[k].estVieux());
            auMoinsUnVieux |= vieux[k];
            bornes[k] = lapins[k].borneSurvieAvantBandes();
        }
        // Old rabbits are few, and most packets have none; and the ages
        // before a month stay below the experiment's length.
        if (NBRMOISEXPERIENECE > static_cast<int>(DEBUTBANDEAGE[0]) && auMoinsUnVieux != 0)
        {
            const std::size_t nbrVieux = positionsDesUns(vieux, nombre, positionsVieux);
            for (std::size_t v = 0; v < nbrVieux; v++)
                bornes[positionsVieux[v]] = lapins[positionsVieux[v]].borneSurvie();
        }

        std::size_t nbrFemelles = 0;
        std::size_t tiragesMax = 0;
        if (PAQUETTOUJOURSCOMPLET)
        {
            nbrFemelles = positionsDesUns(femelle, nombre, femelles);
            tiragesMax = nombre + nbrFemelles * TIRAGESFEMELLE;
        }
        else
        {
            // Stop where the window might no longer hold the outputs.
            std::size_t k = 0;
            for (; k < nombre && tiragesMax + 1 + TIRAGESFEMELLE <= FENETRE; k++)
            {
                femelles[nbrFemelles] = static_cast<std::uint32_t>(k);
                nbrFemelles += femelle[k];
                tiragesMax += 1 + femelle[k] * TIRAGESFEMELLE;
            }
            nombre = k;
        }

        const std::uint32_t* sorties = genrand_peek(tiragesMax + MARGE);
        genrand_skip(suivreFemelles(nombre, nbrFemelles, sorties, nouveauNes));

        for (std::size_t k = 0; k < nombre; k++)
        {
            // survie(), its two halves apart: the bound was taken above.
            vit[k] = uniform01_at_most(tiragesMort[k], bornes[k]) ? 1 : 0;
            Lapin lapin = lapins[k];
            lapin.vieillir();
            vieillis[k] = lapin;
        }
        // What is written past the survivors lies within this packet's
        // rabbits, already copied to vieillis.
        vivants = garderSurvivants(vieillis.data(), vit, nombre, survivants);
        return nombre;
    }

private:
    // Returns the outputs taken.
    std::size_t suivreFemelles(std::size_t nombre, std::size_t nbrFemelles, const std::uint32_t* sorties,
                               NouveauNes& nouveauNes)
    {
        std::size_t pos = 0;     // next output
        std::size_t suivant = 0; // first rabbit whose survival output is not copied yet
        std::size_t nbrTiragesPetits = 0;
        for (std::size_t k = 0; k < nbrFemelles; k++)
        {
            const std::size_t j = femelles[k];
            copierSorties(tiragesMort + suivant, sorties + pos, j + 1 - suivant);
            pos += j - suivant;
            suivant = j + 1;
            if (!uniform01_at_most(sorties[pos++], bornes[j]))
                continue;
            if (!Lapin::procreation(sorties[pos++]))
                continue;
            const std::size_t tiragesPetits = 2 * static_cast<std::size_t>(nombrePetitsDe(sorties[pos++]));
            copierSorties(tiragesNaissance + nbrTiragesPetits, sorties + pos, tiragesPetits);
            nbrTiragesPetits += tiragesPetits;
            pos += tiragesPetits;
        }
        if (nombre > suivant)
            copierSorties(tiragesMort + suivant, sorties + pos, nombre - suivant);
        // The newborns' draws were gathered on the way, off the chain: they
        // are made in one loop.
        nouveauNes.ajouter(tiragesNaissance, nbrTiragesPetits / 2);
        return pos + (nombre - suivant);
    }

    std::uint8_t femelle[TAILLEPAQUET]; // 1 for a mature female
    std::uint32_t bornes[TAILLEPAQUET]; // each rabbit's survival bound
    std::uint8_t vieux[TAILLEPAQUET];   // 1 from the first age band on
    std::uint32_t positionsVieux[TAILLEPAQUET];
    std::uint32_t femelles[TAILLEPAQUET];            // positions of the mature females
    std::uint32_t tiragesMort[TAILLEPAQUET + MARGE]; // each rabbit's survival output
    std::uint8_t vit[TAILLEPAQUET];                  // 1 for a survivor
    // The newborns' draws, in birth order: they lie within the window.
    std::uint32_t tiragesNaissance[FENETRE + MARGE];
    // The rabbits a month older. Lapin() would draw: fill with a given rabbit.
    std::vector<Lapin> vieillis = std::vector<Lapin>(TAILLEPAQUET, Lapin(0, 0));
};
} // namespace

Population::~Population()
{
#ifdef __linux__
    if (lapins != nullptr)
        munmap(lapins, capacite * sizeof(Lapin));
#else
    std::free(lapins);
#endif
}

void NouveauNes::agrandir()
{
    // Lapin() would draw: the new room holds given rabbits until overwritten.
    const std::size_t nombre = taille();
    std::vector<Lapin> plus(2 * pile.size() + 4096, Lapin(0, 0));
    std::copy(pile.begin() + static_cast<std::ptrdiff_t>(debut), pile.end(),
              plus.end() - static_cast<std::ptrdiff_t>(nombre));
    debut = plus.size() - nombre;
    pile.swap(plus);
}

void Population::placerEnTete(const Lapin* nouveaux, std::size_t nombre)
{
    if (tete < nombre)
        decaler(nombre);
    tete -= nombre;
    if (nombre > 0)
        std::memcpy(static_cast<void*>(lapins + tete), nouveaux, nombre * sizeof(Lapin));
}

// Moves the rabbits back far enough for nombre newborns and a few months'
// more, so that this happens once in a while, not every month.
void Population::decaler(std::size_t nombre)
{
    const std::size_t vivants = taille();
    const std::size_t nouvelleTete = nombre + (vivants + nombre) / 4 + 4096;
    const std::size_t besoin = nouvelleTete + vivants;
    if (besoin > capacite)
        agrandir(std::max(besoin, capacite + capacite / 4));
    std::memmove(lapins + nouvelleTete, lapins + tete, vivants * sizeof(Lapin));
    tete = nouvelleTete;
    queue = nouvelleTete + vivants;
}

void Population::agrandir(std::size_t nouvelleCapacite)
{
#ifdef __linux__
    // Pages of its own, grown by remapping: the block never exists twice, so
    // the peak memory stays near one copy of the population.
    const std::size_t octets = nouvelleCapacite * sizeof(Lapin);
    void* bloc = lapins == nullptr ? mmap(nullptr, octets, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(lapins, capacite * sizeof(Lapin), octets, MREMAP_MAYMOVE);
    if (bloc == MAP_FAILED)
        throw std::bad_alloc();
#else
    void* bloc = std::realloc(lapins, nouvelleCapacite * sizeof(Lapin));
    if (bloc == nullptr)
        throw std::bad_alloc();
#endif
    lapins = static_cast<Lapin*>(bloc);
    capacite = nouvelleCapacite;
}

std::int64_t Population::mois()
{
    static Paquet paquet;
    const std::size_t avant = taille();
    std::size_t ecriture = tete; // survivors are packed here, in order
    for (std::size_t debut = tete; debut < queue;)
    {
        std::size_t vivants = 0;
        debut += paquet.mois(lapins + debut, queue - debut, lapins + ecriture, vivants, nouveauNes);
        ecriture += vivants;
    }
    queue = ecriture;
    const std::size_t morts = avant - taille();
    // Next month the walk meets the newborns first, the last-born first.
    placerEnTete(nouveauNes.donnees(), nouveauNes.taille());
    nouveauNes.vider();
    return static_cast<std::int64_t>(morts);
}
