#include "population.h"

#include "mersenneTwister.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
long allocationsAvantEchec = -1;

// The last output for which "output < bound" holds: the decisions are
// "output <= limit", so that a bound of 2^32 (always) fits in 32 bits.
constexpr std::uint32_t derniereSous(std::uint64_t borne)
{
    return static_cast<std::uint32_t>(borne - 1);
}

constexpr double tirageDe(std::uint32_t x)
{
    return uniform_from(0.0, 1.0, x);
}

// The survival limit of a mature rabbit of age a (before the month), for a
// below 180; each is a band's, the rule telling which.
constexpr std::uint32_t limiteSurvieMature(unsigned int a)
{
    return derniereSous(first_output_where([a](std::uint32_t x) { return !Lapin::survitSelon(tirageDe(x), a, 5); }));
}

constexpr unsigned int DEBUTBANDES = 120; // before, one limit for every mature rabbit
constexpr unsigned int AGESANSSURVIVANT = 180;
constexpr unsigned int LARGEURBANDE = 12;
constexpr int NBRBANDES = (AGESANSSURVIVANT - DEBUTBANDES) / LARGEURBANDE;

struct LimitesBandes
{
    std::uint32_t limites[NBRBANDES];
};
constexpr LimitesBandes limitesBandes()
{
    LimitesBandes b{};
    for (int i = 0; i < NBRBANDES; i++)
        b.limites[i] = limiteSurvieMature(DEBUTBANDES + LARGEURBANDE * static_cast<unsigned int>(i));
    return b;
}
constexpr LimitesBandes LIMITESBANDES = limitesBandes();

constexpr Seuils seuils()
{
    Seuils s{};
    s.femelle = derniereSous(first_output_where([](std::uint32_t x) { return Lapin::genreSelon(tirageDe(x)) == 0; }));
    for (unsigned int m = 0; m < 3; m++)
        s.maturite[m] = derniereSous(
            first_output_where([m](std::uint32_t x) { return Lapin::ageMaturiteSelon(tirageDe(x)) > 5 + m; }));
    s.survieImmature =
        derniereSous(first_output_where([](std::uint32_t x) { return !Lapin::survitSelon(tirageDe(x), 0, 5); }));
    s.survieMature = limiteSurvieMature(5);
    s.procreation = derniereSous(first_output_where([](std::uint32_t x) { return !Lapin::procreeSelon(tirageDe(x)); }));
    s.minPetits = MINPETITS;
    s.nbSeuilsLitiere = MAXPETITS - MINPETITS <= NBRSEUILSLITIEREMAX ? MAXPETITS - MINPETITS : -1;
    for (int t = 0; t < s.nbSeuilsLitiere; t++)
        s.litiere[t] = derniereSous(uniform_int_bound(MINPETITS, MAXPETITS, MINPETITS + 1 + t));
    s.decalageLitiere = -1;
    for (int decalage = 1; decalage < 32; decalage++)
    {
        bool seuilsAuxMultiples = s.nbSeuilsLitiere + 1 == 1 << (32 - decalage);
        for (int t = 0; seuilsAuxMultiples && t < s.nbSeuilsLitiere; t++)
            seuilsAuxMultiples = s.litiere[t] == (static_cast<std::uint32_t>(t + 1) << decalage) - 1;
        if (seuilsAuxMultiples)
            s.decalageLitiere = decalage;
    }
    return s;
}
constexpr Seuils SEUILS = seuils();

// Rabbits of a packet in the mature cohorts, a whole number of words.
constexpr std::size_t MOTSPAQUET = 32;
constexpr std::size_t PAQUET = 64 * MOTSPAQUET;
// Rabbits taken at a time in the cohorts whose every rabbit takes one output.
constexpr std::size_t TRANCHE = 8192;
// What the vectorised loops may read or write past their ends.
constexpr std::size_t MARGE = 32;
// The most outputs a packet reserves: its rabbits and the most its mature
// females can take. A packet of many females and large litters is cut short;
// one word of them always fits.
constexpr std::size_t FENETRE =
    std::max<std::size_t>(std::max<std::size_t>(65536, TRANCHE), 64 * (1 + TIRAGESFEMELLEMAX)) + MARGE;
// Whether a whole packet always fits, even were each rabbit such a female.
constexpr bool PAQUETTOUJOURSCOMPLET = PAQUET * (1 + TIRAGESFEMELLEMAX) + MARGE <= FENETRE;

std::size_t motsPour(std::size_t lapins)
{
    return (lapins + 63) / 64;
}

// Rabbits of a cohort of age a that are mature, from the bits of their
// ageMaturite - 5: at most a - 5.
std::uint64_t maturesParmi(unsigned int a, std::uint64_t bit0, std::uint64_t bit1)
{
    switch (a)
    {
    case 5:
        return ~bit0 & ~bit1;
    case 6:
        return ~bit1;
    case 7:
        return ~(bit0 & bit1);
    default:
        return a > 7 ? ~std::uint64_t{0} : 0;
    }
}

void terminer(std::uint64_t* plan, const Ecriture& ecriture)
{
    if (ecriture.bits > 0)
        plan[ecriture.mot] = ecriture.partiel;
}

std::uint64_t inverserMot(std::uint64_t x)
{
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((x & 0x0f0f0f0f0f0f0f0fULL) << 4);
    return __builtin_bswap64(x);
}

// Reverses the order of bits [0, nombre) of a plane, the others being 0.
void inverser(std::uint64_t* mots, std::size_t nombre)
{
    const std::size_t nbMots = motsPour(nombre);
    for (std::size_t i = 0, j = nbMots; i < j--; i++)
    {
        const std::uint64_t bas = inverserMot(mots[i]);
        mots[i] = inverserMot(mots[j]);
        mots[j] = bas;
    }
    // The bits now end at the top of the last word: back down to bit 0.
    const unsigned int decalage = static_cast<unsigned int>(64 * nbMots - nombre);
    if (decalage == 0)
        return;
    for (std::size_t i = 0; i < nbMots; i++)
        mots[i] = (mots[i] >> decalage) | (i + 1 < nbMots ? mots[i + 1] << (64 - decalage) : 0);
}
} // namespace

void* allouerMemoire(void* ancien, std::size_t octets)
{
    if (allocationsAvantEchec == 0)
        throw std::bad_alloc();
    if (allocationsAvantEchec > 0)
        allocationsAvantEchec--;
    void* bloc = std::realloc(ancien, octets);
    if (bloc == nullptr)
        throw std::bad_alloc(); // ancien is still whole, and still its owner's
    return bloc;
}

void* reduireMemoire(void* bloc, std::size_t octets)
{
    if (octets == 0)
    {
        std::free(bloc);
        return nullptr;
    }
    void* reduit = std::realloc(bloc, octets);
    return reduit != nullptr ? reduit : bloc;
}

void echouerAllocationApres(long n)
{
    allocationsAvantEchec = n;
}

const Seuils& seuilsDeLaMarche()
{
    return SEUILS;
}

Population::Population()
    : extras(2 * FENETRE), femellesMatures(MOTSPAQUET), matures(MOTSPAQUET), survivants(TRANCHE / 64),
      survivantsImmatures(MOTSPAQUET), femelles(PAQUET + MARGE), tiragesMort(PAQUET + MARGE),
      tiragesNaissance(FENETRE + MARGE)
{
    cohortes.reserve(static_cast<std::size_t>(NBRMOISEXPERIENECE) + 2);
}

std::uint64_t Population::taille() const
{
    std::uint64_t n = 0;
    for (const Cohorte& c : cohortes)
        n += c.nombre;
    return n;
}

void Population::placerEnQueue(const Lapin& lapin)
{
    if (cohortes.empty() || cohortes.front().age < lapin.getAge())
    {
        Cohorte nouvelle;
        nouvelle.age = lapin.getAge();
        cohortes.insert(cohortes.begin(), std::move(nouvelle));
    }
    Cohorte& c = cohortes.front();
    if (c.age != lapin.getAge())
        throw std::invalid_argument("placerEnQueue: a rabbit younger than the last one");
    const unsigned int code = lapin.getAgeMaturite() - 5;
    const std::uint64_t bits[3] = {static_cast<std::uint64_t>(lapin.getGenre()), code & 1u, code >> 1};
    for (unsigned int q = 0; q < c.nbPlans(); q++)
    {
        c.plans[q].reserver(motsPour(c.nombre + 1));
        std::uint64_t& mot = c.plans[q].donnees()[c.nombre / 64];
        if (c.nombre % 64 == 0)
            mot = 0;
        mot |= bits[q] << (c.nombre % 64);
    }
    c.nombre++;
}

std::vector<EtatLapin> Population::lapins() const
{
    std::vector<EtatLapin> tous;
    for (auto c = cohortes.rbegin(); c != cohortes.rend(); ++c)
    {
        for (std::size_t i = 0; i < c->nombre; i++)
        {
            const auto bit = [&](unsigned int q) { return c->plans[q].donnees()[i / 64] >> (i % 64) & 1u; };
            EtatLapin e{static_cast<int>(bit(0)), 0, c->age};
            if (c->nbPlans() == 3)
                e.ageMaturite = 5 + static_cast<unsigned int>(bit(1) + 2 * bit(2));
            tous.push_back(e);
        }
    }
    return tous;
}

const std::uint32_t* Population::reserver(std::size_t n)
{
    return genrand_peek(n);
}

const Extra* Population::extrasPour(const std::uint32_t* sorties, std::size_t n, std::uint32_t limiteSurvie)
{
    if (limiteSurvie != limiteExtras)
    {
        nbExtras = 0;
        debutExtras = 0;
        limiteExtras = limiteSurvie;
    }
    if (nbExtras < n)
    {
        if (debutExtras + n > extras.capacite())
        {
            std::memmove(extras.donnees(), extras.donnees() + debutExtras, nbExtras * sizeof(Extra));
            debutExtras = 0;
        }
        noyaux().calculerExtras(sorties + nbExtras, n - nbExtras, limiteSurvie, SEUILS,
                                extras.donnees() + debutExtras + nbExtras);
        nbExtras = n;
    }
    return extras.donnees() + debutExtras;
}

void Population::consommer(std::size_t n)
{
    genrand_skip(n);
    if (n >= nbExtras)
    {
        nbExtras = 0;
        debutExtras = 0;
    }
    else
    {
        debutExtras += n;
        nbExtras -= n;
    }
}

std::int64_t Population::mois()
{
    // The extras computed ahead stand for the outputs after the last month's;
    // if anything else drew since, they no longer do.
    if (genrand_count() != positionAttendue)
        nbExtras = debutExtras = 0;
    for (Ecriture& e : ecrituresNouveaux)
        e = Ecriture{0, 0, 0};
    nouveaux.nombre = 0;

    std::int64_t morts = 0;
    for (auto c = cohortes.rbegin(); c != cohortes.rend(); ++c)
    {
        const std::size_t avant = c->nombre;
        if (c->age < 5) // nobody mature yet: one output each
            moisImmature(*c);
        else if (c->age < AGESANSSURVIVANT)
            moisMature(*c);
        else
            moisSansSurvivant(*c);
        morts += static_cast<std::int64_t>(avant - c->nombre);
        c->age++;
    }
    cohortes.erase(std::remove_if(cohortes.begin(), cohortes.end(), [](const Cohorte& c) { return c.nombre == 0; }),
                   cohortes.end());
    // Next month the walk meets the newborns first, the last-born first.
    if (nouveaux.nombre > 0)
        cohortes.push_back(nouvelleCohorte());
    positionAttendue = genrand_count();
    return morts;
}

void Population::moisImmature(Cohorte& c)
{
    const Noyaux& noyau = noyaux();
    Ecriture ecritures[3] = {};
    for (std::size_t debut = 0; debut < c.nombre; debut += TRANCHE)
    {
        const std::size_t n = std::min(TRANCHE, c.nombre - debut);
        const std::uint32_t* sorties = reserver(n);
        noyau.masquerSurvie(sorties, n, SEUILS.survieImmature, survivants.donnees());
        consommer(n);
        for (unsigned int q = 0; q < 3; q++)
            noyau.compacter(c.plans[q].donnees() + debut / 64, motsPour(n), survivants.donnees(), c.plans[q].donnees(),
                            &ecritures[q]);
    }
    finirCohorte(c, ecritures, 3);
}

void Population::moisMature(Cohorte& c)
{
    const Noyaux& noyau = noyaux();
    const bool mixte = c.age < 8; // some rabbits not yet mature
    const std::uint32_t limite =
        c.age < DEBUTBANDES ? SEUILS.survieMature : LIMITESBANDES.limites[(c.age - DEBUTBANDES) / LARGEURBANDE];
    // From 8 months on, only the sex is kept.
    const unsigned int plansGardes = Cohorte::plansSelonAge(c.age + 1);
    Ecriture ecritures[3] = {};
    const std::size_t nbMots = motsPour(c.nombre);
    std::uint64_t* const genre = c.plans[0].donnees();
    for (std::size_t premier = 0; premier < nbMots;)
    {
        // A packet: whole words of rabbits, as many as fit the window even
        // if each mature female had the largest litter.
        std::size_t dernier = premier;
        std::size_t nbLapins = 0;
        std::size_t nbFemelles = 0;
        while (dernier < nbMots && dernier - premier < MOTSPAQUET)
        {
            const std::uint64_t mature =
                mixte ? maturesParmi(c.age, c.plans[1].donnees()[dernier], c.plans[2].donnees()[dernier])
                      : ~std::uint64_t{0};
            const std::uint64_t femelles = genre[dernier] & mature;
            const std::size_t lapins = std::min<std::size_t>(64, c.nombre - 64 * dernier);
            if (!PAQUETTOUJOURSCOMPLET)
            {
                const std::size_t plusFemelles = nbFemelles + static_cast<std::size_t>(__builtin_popcountll(femelles));
                if (dernier > premier && nbLapins + lapins + plusFemelles * TIRAGESFEMELLEMAX + MARGE > FENETRE)
                    break;
                nbFemelles = plusFemelles;
            }
            matures.donnees()[dernier - premier] = mature;
            femellesMatures.donnees()[dernier - premier] = femelles;
            nbLapins += lapins;
            dernier++;
        }
        const std::size_t mots = dernier - premier;
        nbFemelles = noyau.listerUns(femellesMatures.donnees(), mots, femelles.donnees());

        const std::size_t tiragesMax = nbLapins + nbFemelles * TIRAGESFEMELLEMAX;
        const std::uint32_t* sorties = reserver(tiragesMax + MARGE);
        const Extra* extrasPaquet = extrasPour(sorties, tiragesMax, limite);
        std::size_t nbTiragesNaissance = 0;
        const std::size_t pris =
            noyau.suivreFemelles(femelles.donnees(), nbFemelles, nbLapins, sorties, extrasPaquet, tiragesMort.donnees(),
                                 tiragesNaissance.donnees(), &nbTiragesNaissance);

        std::uint64_t* const vivants = survivants.donnees();
        noyau.masquerSurvie(tiragesMort.donnees(), nbLapins, limite, vivants);
        if (mixte)
        {
            // The immature ones live by their own limit.
            std::uint64_t* const vivantsImmatures = survivantsImmatures.donnees();
            noyau.masquerSurvie(tiragesMort.donnees(), nbLapins, SEUILS.survieImmature, vivantsImmatures);
            for (std::size_t m = 0; m < mots; m++)
                vivants[m] = (vivants[m] & matures.donnees()[m]) | (vivantsImmatures[m] & ~matures.donnees()[m]);
        }
        naitre(nbTiragesNaissance);
        consommer(pris);
        for (unsigned int q = 0; q < plansGardes; q++)
            noyau.compacter(c.plans[q].donnees() + premier, mots, vivants, c.plans[q].donnees(), &ecritures[q]);
        premier = dernier;
    }
    finirCohorte(c, ecritures, plansGardes);
}

void Population::finirCohorte(Cohorte& c, const Ecriture ecritures[3], unsigned int plansGardes)
{
    for (unsigned int q = 0; q < plansGardes; q++)
    {
        terminer(c.plans[q].donnees(), ecritures[q]);
        c.plans[q].ajuster(ecritures[q].mot + 1);
    }
    for (unsigned int q = plansGardes; q < 3; q++)
        c.plans[q].ajuster(0);
    c.nombre = 64 * ecritures[0].mot + ecritures[0].bits;
}

void Population::moisSansSurvivant(Cohorte& c)
{
    // Each takes its survival draw and dies, whatever it is.
    for (std::size_t debut = 0; debut < c.nombre; debut += TRANCHE)
    {
        const std::size_t n = std::min(TRANCHE, c.nombre - debut);
        reserver(n);
        consommer(n);
    }
    c.nombre = 0;
    for (Bloc<std::uint64_t>& plan : c.plans)
        plan.ajuster(0);
}

void Population::naitre(std::size_t nbTirages)
{
    const std::size_t nb = nbTirages / 2;
    if (nb == 0)
        return;
    std::uint64_t* plans[3];
    for (unsigned int q = 0; q < 3; q++)
    {
        nouveaux.plans[q].reserver(motsPour(nouveaux.nombre + nb) + 1);
        plans[q] = nouveaux.plans[q].donnees();
    }
    noyaux().naitre(tiragesNaissance.donnees(), nb, SEUILS, plans, ecrituresNouveaux);
    nouveaux.nombre += nb;
}

Cohorte Population::nouvelleCohorte()
{
    Cohorte c = std::move(nouveaux);
    nouveaux = Cohorte();
    c.age = 0;
    for (unsigned int q = 0; q < 3; q++)
    {
        terminer(c.plans[q].donnees(), ecrituresNouveaux[q]);
        // Each newborn went in front of the previous ones.
        inverser(c.plans[q].donnees(), c.nombre);
        c.plans[q].ajuster(motsPour(c.nombre));
    }
    return c;
}
