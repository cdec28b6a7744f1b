// The inner loops in plain C++, for any machine: the statement of what the
// accelerated units do faster.
#include "mersenneTwister.h"
#include "noyaux.h"

#include <cstring>

namespace
{
constexpr std::uint32_t HAUT = static_cast<std::uint32_t>(UPPER_MASK);
constexpr std::uint32_t BAS = static_cast<std::uint32_t>(LOWER_MASK);
constexpr std::uint32_t MATRICE = static_cast<std::uint32_t>(MATRIX_A);

std::uint32_t tordre(std::uint32_t mot, std::uint32_t suivant, std::uint32_t lointain)
{
    const std::uint32_t y = (mot & HAUT) | (suivant & BAS);
    // -(y & 1) & MATRICE is mag01[y & 1] without a load, so the loops vectorise.
    return lointain ^ (y >> 1) ^ (-(y & 1u) & MATRICE);
}

void regenerer(std::uint32_t* mt, std::uint32_t* sorties)
{
    int kk = 0;
    for (; kk < N - M; kk++)
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + M]);
    for (; kk < N - 1; kk++)
        mt[kk] = tordre(mt[kk], mt[kk + 1], mt[kk + (M - N)]);
    mt[N - 1] = tordre(mt[N - 1], mt[0], mt[M - 1]);

    for (int i = 0; i < N; i++)
    {
        std::uint32_t y = mt[i];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= (y >> 18);
        sorties[i] = y;
    }
}

int tailleLitiere(std::uint32_t x, const Seuils& seuils)
{
    if (seuils.nbSeuilsLitiere < 0)
        return uniform_int_from(MINPETITS, MAXPETITS, x);
    int taille = seuils.minPetits;
    for (int t = 0; t < seuils.nbSeuilsLitiere; t++)
        taille += x > seuils.litiere[t] ? 1 : 0;
    return taille;
}

void calculerExtras(const std::uint32_t* sorties, std::size_t n, std::uint32_t limiteSurvie, const Seuils& seuils,
                    Extra* extras)
{
    for (std::size_t p = 0; p < n; p++)
    {
        // Her survival, then her procreation, then the size of her litter.
        const bool vit = sorties[p] <= limiteSurvie;
        const bool procree = sorties[p + 1] <= seuils.procreation;
        const unsigned int avecPortee = 2 + 2 * static_cast<unsigned int>(tailleLitiere(sorties[p + 2], seuils));
        extras[p] = static_cast<Extra>(vit ? (procree ? avecPortee : 1u) : 0u);
    }
}

std::size_t suivreFemelles(const std::uint32_t* femelles, std::size_t nbFemelles, std::size_t nbLapins,
                           const std::uint32_t* sorties, const Extra* extras, std::uint32_t* tiragesMort,
                           std::uint32_t* tiragesNaissance, std::size_t* nbTiragesNaissance)
{
    std::size_t decalage = 0; // outputs taken so far beyond one a rabbit
    std::size_t suivant = 0;  // first rabbit whose survival output is not copied yet
    std::size_t naissances = 0;
    for (std::size_t k = 0; k < nbFemelles; k++)
    {
        const std::size_t j = femelles[k];
        for (std::size_t r = suivant; r <= j; r++)
            tiragesMort[r] = sorties[r + decalage];
        const std::size_t debut = j + decalage; // her survival output
        const std::size_t extra = extras[debut];
        const std::size_t tiragesPortee = extra >= 2 ? extra - 2 : 0;
        for (std::size_t t = 0; t < tiragesPortee; t++)
            tiragesNaissance[naissances + t] = sorties[debut + 3 + t];
        naissances += tiragesPortee;
        decalage += extra;
        suivant = j + 1;
    }
    for (std::size_t r = suivant; r < nbLapins; r++)
        tiragesMort[r] = sorties[r + decalage];
    *nbTiragesNaissance = naissances;
    return nbLapins + decalage;
}

void masquerSurvie(const std::uint32_t* tirages, std::size_t n, std::uint32_t limite, std::uint64_t* masque)
{
    for (std::size_t m = 0; m * 64 < n; m++)
    {
        const std::size_t fin = n - m * 64 < 64 ? n - m * 64 : 64;
        std::uint64_t mot = 0;
        for (std::size_t i = 0; i < fin; i++)
            mot |= static_cast<std::uint64_t>(tirages[m * 64 + i] <= limite ? 1 : 0) << i;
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

// Appends the low nombre bits of bits (the others 0) to a plane.
void ajouter(std::uint64_t bits, unsigned int nombre, std::uint64_t* plan, Ecriture& ecriture)
{
    ecriture.partiel |= bits << ecriture.bits;
    if (ecriture.bits + nombre >= 64)
    {
        plan[ecriture.mot++] = ecriture.partiel;
        ecriture.partiel = ecriture.bits > 0 ? bits >> (64 - ecriture.bits) : 0;
        ecriture.bits = ecriture.bits + nombre - 64;
    }
    else
        ecriture.bits += nombre;
}

// The bits of x where masque has a 1, packed to the low end, in order:
// the "compress" of Hacker's Delight, by halving steps.
std::uint64_t extraire(std::uint64_t x, std::uint64_t masque)
{
    x &= masque;
    std::uint64_t mk = ~masque << 1; // the zeros to the right of each bit, to be counted
    for (unsigned int i = 0; i < 6; i++)
    {
        std::uint64_t mp = mk ^ (mk << 1); // parallel suffix
        mp ^= mp << 2;
        mp ^= mp << 4;
        mp ^= mp << 8;
        mp ^= mp << 16;
        mp ^= mp << 32;
        const std::uint64_t mv = mp & masque; // the bits to move by 2^i
        masque = (masque ^ mv) | (mv >> (1u << i));
        const std::uint64_t t = x & mv;
        x = (x ^ t) | (t >> (1u << i));
        mk &= ~mp;
    }
    return x;
}

void compacter(const std::uint64_t* entree, std::size_t nbMots, const std::uint64_t* garder, std::uint64_t* plan,
               Ecriture* ecriture)
{
    for (std::size_t m = 0; m < nbMots; m++)
    {
        const std::uint64_t mot = entree[m]; // read before the writing can reach it
        ajouter(extraire(mot, garder[m]), static_cast<unsigned int>(__builtin_popcountll(garder[m])), plan, *ecriture);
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

extern const Noyaux NOYAUXPORTABLES = {
    "portable", regenerer, calculerExtras, suivreFemelles, masquerSurvie, listerUns, compacter, naitre,
};
