// The walk's memory. Every allocation of the walk goes through here: when
// memory runs out it throws std::bad_alloc, from this plain code and never
// from inside the vectorised loops, which allocate nothing.
#ifndef LAPINS_MEMOIRE_H
#define LAPINS_MEMOIRE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

void* allouerMemoire(void* ancien, std::size_t octets);

// Throwing std::bad_alloc takes memory too, for the exception itself: when
// none is left, the program would end on std::terminate instead of its
// message. reserverSecours, called first thing in main, puts a little aside
// and makes every failed allocation, new's included, give it back before it
// throws. Returns false when even that little cannot be had.
bool reserverSecours();
[[noreturn]] void manquerDeMemoire();
// Gives back the end of a block; never fails.
void* reduireMemoire(void* bloc, std::size_t octets);

// For tests: the n-th allocation from now on fails (0: the next one); -1: none.
void echouerAllocationApres(long n);

// An array of trivial values whose memory comes from allouerMemoire.
template <typename T>
class Bloc
{
public:
    Bloc() = default;
    explicit Bloc(std::size_t n) { agrandir(n); }
    Bloc(const Bloc&) = delete;
    Bloc& operator=(const Bloc&) = delete;
    Bloc(Bloc&& autre) noexcept : valeurs(autre.valeurs), taille(autre.taille)
    {
        autre.valeurs = nullptr;
        autre.taille = 0;
    }
    Bloc& operator=(Bloc&& autre) noexcept
    {
        if (this != &autre)
        {
            std::free(valeurs);
            valeurs = autre.valeurs;
            taille = autre.taille;
            autre.valeurs = nullptr;
            autre.taille = 0;
        }
        return *this;
    }
    ~Bloc() { std::free(valeurs); }

    T* donnees() const { return valeurs; }
    std::size_t capacite() const { return taille; }

    // Room for at least n values, those already there kept; grows by half
    // at least, so that growing one value at a time stays linear. More
    // values than a size_t can count the bytes of is memory that cannot be
    // had: the product would wrap, to a small block, on 32-bit targets.
    void agrandir(std::size_t n)
    {
        if (n <= taille)
            return;
        constexpr std::size_t plusGrande = SIZE_MAX / sizeof(T);
        if (n > plusGrande)
            manquerDeMemoire();
        const std::size_t moitie = taille / 2;
        std::size_t nouvelle = taille > plusGrande - moitie ? plusGrande : taille + moitie;
        if (n > nouvelle)
            nouvelle = n;
        valeurs = static_cast<T*>(allouerMemoire(valeurs, nouvelle * sizeof(T)));
        taille = nouvelle;
    }

    // Room for n values again, those there dropped. A block grown past n
    // goes back whole, for the allocator to hand out again as it would a new
    // one's: shrunk in place, its pages would have to be had afresh each
    // time it grows again.
    void reprendre(std::size_t n)
    {
        if (n == taille)
            return;
        std::free(valeurs);
        valeurs = nullptr;
        taille = 0;
        agrandir(n);
    }

    // Gives back the room past n values when it is a good part of the block.
    void ajuster(std::size_t n)
    {
        if (n < taille - taille / 4)
        {
            valeurs = static_cast<T*>(reduireMemoire(valeurs, n * sizeof(T)));
            taille = valeurs == nullptr ? 0 : n;
        }
    }

private:
    T* valeurs = nullptr;
    std::size_t taille = 0;
};

#endif
