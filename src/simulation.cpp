#include "simulation.h"

#include "Lapin.h"
#include "mersenneTwister.h"
#include "vectorisation.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace
{
// The population in walk order, in one block: [tete, queue) are the rabbits,
// and [0, tete) is room for newborns, who join at the front.
class Population
{
public:
    Population() = default;
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;
    ~Population() { liberer(); }

    Lapin* donnees() { return lapins; }
    std::size_t tete = 0;
    std::size_t queue = 0;

    std::size_t taille() const { return queue - tete; }

    // Puts nombre rabbits in front, the last of them first, as if each had
    // been inserted at the front in turn.
    void placerEnTete(const Lapin* nouveaux, std::size_t nombre)
    {
        if (tete < nombre)
            decaler(nombre);
        for (std::size_t j = 0; j < nombre; j++)
            lapins[tete - 1 - j] = nouveaux[j];
        tete -= nombre;
    }

private:
    // Moves the rabbits back far enough for nombre newborns and a few months'
    // more, so that this happens once in a while, not every month.
    void decaler(std::size_t nombre)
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

#ifdef __linux__
    // Pages of their own, grown by remapping: the block never exists twice,
    // so the peak memory stays near one copy of the population.
    void agrandir(std::size_t nouvelleCapacite)
    {
        const std::size_t octets = nouvelleCapacite * sizeof(Lapin);
        void* bloc = lapins == nullptr ? mmap(nullptr, octets, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : mremap(lapins, capacite * sizeof(Lapin), octets, MREMAP_MAYMOVE);
        if (bloc == MAP_FAILED)
            throw std::bad_alloc();
        lapins = static_cast<Lapin*>(bloc);
        capacite = nouvelleCapacite;
    }
    void liberer()
    {
        if (lapins != nullptr)
            munmap(lapins, capacite * sizeof(Lapin));
    }
#else
    void agrandir(std::size_t nouvelleCapacite)
    {
        void* bloc = std::realloc(lapins, nouvelleCapacite * sizeof(Lapin));
        if (bloc == nullptr)
            throw std::bad_alloc();
        lapins = static_cast<Lapin*>(bloc);
        capacite = nouvelleCapacite;
    }
    void liberer() { std::free(lapins); }
#endif

    Lapin* lapins = nullptr;
    std::size_t capacite = 0;
};
static_assert(std::is_trivially_copyable<Lapin>::value, "rabbits are moved as bytes");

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
    std::uint32_t premiere[NBRTAILLESLITIERE + 1]; // one more, never empty
};
constexpr SeuilsLitiere seuilsLitiere()
{
    SeuilsLitiere seuils{};
    for (std::size_t t = 0; LITIERESPARSEUILS && t < NBRTAILLESLITIERE; t++)
        seuils.premiere[t] = static_cast<std::uint32_t>(
            uniform_int_bound(MINPETITS, MAXPETITS, MINPETITS + 1 + static_cast<int>(t)));
    return seuils;
}
constexpr SeuilsLitiere SEUILSLITIERE = seuilsLitiere();
} // namespace

int nombrePetitsDe(std::uint32_t tirage)
{
    if (!LITIERESPARSEUILS)
        return uniform_int_from(MINPETITS, MAXPETITS, tirage);
    int nombre = MINPETITS;
    for (std::size_t t = 0; t < NBRTAILLESLITIERE; t++)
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

// Copies the rabbits whose flag is 1, in order, to survivants; returns how
// many. May write up to 7 rabbits past them, within survivants[0, nombre).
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
    // aged, from survivants on (survivants <= lapins), and appending the
    // newborns in birth order. Returns how many rabbits it walked; vivants
    // tells how many of them survived.
    LAPINS_VERSIONS std::size_t mois(Lapin* lapins, std::size_t restants, Lapin* survivants, std::size_t& vivants,
                                     std::vector<Lapin>& nouveauNes)
    {
        std::size_t nombre = std::min(restants, TAILLEPAQUET);
        for (std::size_t k = 0; k < nombre; k++)
        {
            femelle[k] = static_cast<std::uint8_t>(lapins[k].femelleMature());
            bornes[k] = lapins[k].borneSurvie();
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
            vieux[k] = lapin;
        }
        // What is written past the survivors lies within this packet's
        // rabbits, already copied to vieux.
        vivants = garderSurvivants(vieux.data(), vit, nombre, survivants);
        return nombre;
    }

private:
    // Returns the outputs taken.
    std::size_t suivreFemelles(std::size_t nombre, std::size_t nbrFemelles,
                               const std::uint32_t* sorties, std::vector<Lapin>& nouveauNes)
    {
        std::size_t pos = 0;     // next output
        std::size_t suivant = 0; // first rabbit whose survival output is not copied yet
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
            const int nombrePetits = nombrePetitsDe(sorties[pos++]);
            for (int n = 0; n < nombrePetits; n++, pos += 2)
                nouveauNes.push_back(Lapin(sorties[pos], sorties[pos + 1]));
        }
        if (nombre > suivant)
            copierSorties(tiragesMort + suivant, sorties + pos, nombre - suivant);
        return pos + (nombre - suivant);
    }

    std::uint8_t femelle[TAILLEPAQUET];              // 1 for a mature female
    std::uint32_t bornes[TAILLEPAQUET];              // each rabbit's survival bound
    std::uint32_t femelles[TAILLEPAQUET];            // positions of the mature females
    std::uint32_t tiragesMort[TAILLEPAQUET + MARGE]; // each rabbit's survival output
    std::uint8_t vit[TAILLEPAQUET];                  // 1 for a survivor
    // The rabbits a month older. Lapin() would draw: fill with a given rabbit.
    std::vector<Lapin> vieux = std::vector<Lapin>(TAILLEPAQUET, Lapin(0, 0));
};
} // namespace

result_t simulerReplication()
{
    Population listeLapins;
    std::vector<Lapin> nouveauNes;
    std::int64_t nbrLapinsMorts = 0;
    static Paquet paquet;

    for (int i = 0; i < NBRBEBESLAPINSINITIAUX; i++)
    {
        Lapin lapin1;
        nouveauNes.push_back(lapin1);
    }
    // Each initial rabbit goes behind the previous one.
    std::reverse(nouveauNes.begin(), nouveauNes.end());
    listeLapins.placerEnTete(nouveauNes.data(), nouveauNes.size());
    nouveauNes.clear();

    for (int mois = 0; mois < NBRMOISEXPERIENECE; mois++)
    {
        Lapin* const lapins = listeLapins.donnees();
        std::size_t ecriture = listeLapins.tete; // survivors are packed here, in order
        for (std::size_t debut = listeLapins.tete; debut < listeLapins.queue;)
        {
            std::size_t vivants = 0;
            debut += paquet.mois(lapins + debut, listeLapins.queue - debut, lapins + ecriture, vivants, nouveauNes);
            ecriture += vivants;
        }
        nbrLapinsMorts += static_cast<std::int64_t>(listeLapins.queue - ecriture);
        listeLapins.queue = ecriture;
        // This month's newborns go in front, the last-born first: next month
        // the walk meets them before the older rabbits.
        listeLapins.placerEnTete(nouveauNes.data(), nouveauNes.size());
        nouveauNes.clear();
    }

    result_t resultat;
    resultat.nbrLapinsVivants = static_cast<std::int64_t>(listeLapins.taille());
    resultat.nbrLapinsMorts = nbrLapinsMorts;
    resultat.sommeNaissanceDeLapins = resultat.nbrLapinsVivants + resultat.nbrLapinsMorts;
    return resultat;
}

namespace
{
// Two-sided 95 % Student quantiles: entry i for i + 1 degrees of freedom,
// the last one the limit for infinitely many.
constexpr double tableOfT[121] = {
    12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, //   1 ..  10
    2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, //  11 ..  20
    2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042, //  21 ..  30
    2.040,  2.038, 2.036, 2.034, 2.032, 2.030, 2.028, 2.026, 2.024, 2.021, //  31 ..  40
    2.020,  2.018, 2.016, 2.014, 2.012, 2.010, 2.008, 2.006, 2.004, 2.002, //  41 ..  50
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  51 ..  60
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  61 ..  70
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  71 ..  80
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  81 ..  90
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  91 .. 100
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, // 101 .. 110
    1.998,  1.996, 1.994, 1.992, 1.990, 1.988, 1.986, 1.984, 1.982, 1.980, // 111 .. 120
    1.960,                                                                 // infinity
};
constexpr int TAILLETABLEOFT = sizeof tableOfT / sizeof tableOfT[0];
} // namespace

void afficherResultats(std::ostream& sortie, const std::vector<result_t>& resultatsExecution)
{
    double moyenneLapinsVivants = 0;
    int nombreDisparitionEspece = 0;
    for (std::size_t i = 0; i < resultatsExecution.size(); i++)
    {
        const result_t& resultat = resultatsExecution[i];
        sortie << "Execution n°" << static_cast<int>(i + 1) << " au bout du " << NBRMOISEXPERIENECE
               << " ième mois : " << resultat.nbrLapinsVivants << " lapins vivants; " << resultat.nbrLapinsMorts
               << " lapins morts --> ça fait " << resultat.sommeNaissanceDeLapins << " naissances de lapins en tout.\n";
        moyenneLapinsVivants += static_cast<double>(resultat.nbrLapinsVivants);
        if (resultat.nbrLapinsVivants == 0)
            nombreDisparitionEspece++;
    }
    const int nbrExecutions = static_cast<int>(resultatsExecution.size());
    moyenneLapinsVivants = moyenneLapinsVivants / static_cast<double>(nbrExecutions);
    // In single precision on purpose: one extinction in 30 prints 96.6667, 29 print 3.33334.
    const float proportionPerdurationEspece =
        (1.0f - static_cast<float>(nombreDisparitionEspece) / static_cast<float>(nbrExecutions)) * 100.0f;

    sortie << "\nIl y a donc eu en moyenne, sur " << nbrExecutions << " exécutions, "
           << moyenneLapinsVivants << " lapins vivants à la fin du " << NBRMOISEXPERIENECE << " ième mois.\n";
    sortie << "L'espèce a perduré jusqu'à la fin de " << static_cast<double>(proportionPerdurationEspece)
           << "% des exécutions\n\n";

    const int n = nbrExecutions - nombreDisparitionEspece;
    if (n > 9)
    {
        // Deviations of the surviving replications from the mean over all of
        // them, extinct ones included: the interval is centred on that mean.
        double estimateurSansBiais = 0;
        for (const result_t& resultat : resultatsExecution)
        {
            if (resultat.nbrLapinsVivants > 0)
            {
                const double ecart = static_cast<double>(resultat.nbrLapinsVivants) - moyenneLapinsVivants;
                estimateurSansBiais += ecart * ecart;
            }
        }
        estimateurSansBiais = estimateurSansBiais / (n - 1);
        // n - 1 degrees of freedom; past the table's rows, the limit.
        const int nTableOfT = n - 2 < TAILLETABLEOFT ? n - 2 : TAILLETABLEOFT - 1;
        const double confidenceRadius = tableOfT[nTableOfT] * std::sqrt(estimateurSansBiais / n);
        const double borneInfConfidenceInterval = moyenneLapinsVivants - confidenceRadius;
        const double borneSupConfidenceInterval = moyenneLapinsVivants + confidenceRadius;

        sortie << "L'espèce a perduré " << n << " fois, on peut donc réaliser une étude statistique :\n";
        sortie << "Une fois que l'espèce a réussi à perdurer, le nombre de lapins vivants à la fin du "
               << NBRMOISEXPERIENECE << " ième mois a 95% de chances d'appartenir à l'intervalle ["
               << borneInfConfidenceInterval << " ; " << borneSupConfidenceInterval << "]\n";
    }
    else
        sortie << "La perduration de l'espèce est trop rare pour effectuer une étude statistique fiable\n";

    sortie << "Résultats obtenus avec NBRBEBESLAPINSINITIAUX = " << NBRBEBESLAPINSINITIAUX
           << " et PROBASEXEFEMININ = " << static_cast<double>(PROBASEXEFEMININ) << "\n";
    sortie << "Une femelle mature peut donc espérer obtenir "
           << static_cast<double>(PROBAPROCREATION * (MINPETITS + MAXPETITS) / 2)
           << " petits par mois car MINPETITS = " << MINPETITS << "; MAXPETITS = " << MAXPETITS
           << "; PROBAPROCREATION = " << static_cast<double>(PROBAPROCREATION) << ";\n";
}

unsigned long secondesEcoulees(std::time_t begin, std::time_t end)
{
    const double difference = std::difftime(end, begin);
    // Converting a negative double to an unsigned type is undefined.
    return difference > 0 ? static_cast<unsigned long>(difference) : 0;
}

namespace
{
std::string texteDate(std::time_t instant)
{
    // ctime overwrites one static buffer: copy it before the next call.
    const char* texte = std::ctime(&instant);
    return texte != nullptr ? std::string(texte) : std::string("?\n");
}
} // namespace

void afficherPiedDePage(std::ostream& sortie, const char* dateCompilation, const char* heureCompilation,
                        std::time_t begin, std::time_t end)
{
    const std::string dateDebut = texteDate(begin);
    const std::string dateFin = texteDate(end);
    const unsigned long secondes = secondesEcoulees(begin, end);
    const int jours = static_cast<int>(secondes / 86400);
    int secondesRestantes = static_cast<int>(secondes % 86400);
    const int heures = secondesRestantes / 3600;
    secondesRestantes = secondesRestantes % 3600;
    const int minutes = secondesRestantes / 60;
    secondesRestantes = secondesRestantes % 60;

    sortie << "\n\nCompilation effectuée le " << dateCompilation << " à " << heureCompilation << "\n";
    sortie << "Exécution lancée le " << dateDebut;
    sortie << "Exécution achevée le " << dateFin;
    sortie << "Le programme a donc été exécuté en " << secondes << " secondes : " << jours << " jours, " << heures
           << " heures, " << minutes << " minutes et " << secondesRestantes << " secondes\n";
}
