#include "population.h"

#include "mersenneTwister.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
// Rabbits of a packet in the mature cohorts, a whole number of words.
constexpr std::size_t MOTSPAQUET = 32;
constexpr std::size_t PAQUET = 64 * MOTSPAQUET;
// Rabbits taken at a time in the cohorts whose every rabbit takes one output.
constexpr std::size_t TRANCHE = 8192;
// Room past the end of every buffer and of the window, for what the kernels
// read or write beyond what they are given.
constexpr std::size_t MARGE = std::max(LECTUREAUDELA, ECRITUREAUDELA);
// The most outputs a packet reserves: its rabbits and the most its mature
// females can take. A packet of many females and large litters is cut short;
// one word of them always fits.
std::size_t tailleFenetrePour(const Seuils& seuils)
{
    return std::max<std::size_t>(std::max<std::size_t>(65536, TRANCHE), 64 * (1 + seuils.tiragesFemelleMax)) + MARGE;
}
// A packet whose females could take more outputs than this has them counted
// first (Population::tiragesPris): with large litters the most they could
// take is far more than they do take, and reserving it would cost its
// outputs, its extras and their memory, litter or not.
constexpr std::size_t RESERVEDIRECTE = 65536;
// The outputs a packet's extras and litters have room for from the start.
std::size_t fenetreInitiale(std::size_t tailleFenetre)
{
    return std::min(tailleFenetre, RESERVEDIRECTE + MARGE);
}

std::size_t motsPour(std::size_t lapins)
{
    return (lapins + 63) / 64;
}

// Rabbits of a cohort of age a that are mature, from the bits of their
// ageMaturite - AGEMATURITEMIN: those at most a - AGEMATURITEMIN.
std::uint64_t maturesParmi(unsigned int a, std::uint64_t bit0, std::uint64_t bit1)
{
    if (a < AGEMATURITEMIN)
        return 0;
    switch (a - AGEMATURITEMIN)
    {
    case 0:
        return ~bit0 & ~bit1;
    case 1:
        return ~bit1;
    case 2:
        return ~(bit0 & bit1);
    default:
        return ~std::uint64_t{0};
    }
}

void calculerExtras(const Noyaux& noyaux, const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie,
                    const Seuils& seuils, ExtraCourt* extras)
{
    noyaux.calculerExtras(tirages, n, seuilSurvie, seuils, extras);
}

void calculerExtras(const Noyaux& noyaux, const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie,
                    const Seuils& seuils, ExtraLong* extras)
{
    noyaux.calculerExtrasLongs(tirages, n, seuilSurvie, seuils, extras);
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

namespace
{
// The survival band of a mature rabbit of age a, from Lapin's rule itself:
// under rates that fall strictly from band to band, the number of the mature
// bands' rates, from MATURE down, that it no longer survives on. Past the
// last one, none: BANDESEIZIEMEANNEE. The experiment's own rates may be in
// any order, so they cannot tell the bands apart.
constexpr experience_t bandesDecroissantes()
{
    experience_t e = EXPERIENCECONFIGUREE;
    e.MATURE = 0.6f;
    e.ONZIEMEANNEE = 0.5f;
    e.DOUXIEMEANNEE = 0.4f;
    e.TREIZIEMEANNEE = 0.3f;
    e.QUATORZIEMEANNEE = 0.2f;
    e.QUINZIEMEANNEE = 0.1f;
    return e;
}

constexpr int bandeMature(unsigned int a)
{
    constexpr experience_t e = bandesDecroissantes();
    constexpr float probabilites[] = {e.MATURE,         e.ONZIEMEANNEE,     e.DOUXIEMEANNEE,
                                      e.TREIZIEMEANNEE, e.QUATORZIEMEANNEE, e.QUINZIEMEANNEE};
    int bande = BANDEMATURE;
    for (float p : probabilites)
        bande += Lapin::survitSelon(static_cast<double>(p), a, 0, e) ? 0 : 1;
    return bande;
}
static_assert(bandeMature(0) == BANDEMATURE && bandeMature(119) == BANDEMATURE &&
                  bandeMature(120) == BANDEONZIEMEANNEE && bandeMature(179) == BANDEQUINZIEMEANNEE &&
                  bandeMature(AGESANSSURVIVANT) == BANDESEIZIEMEANNEE,
              "the bands of the census follow Lapin's");
} // namespace

namespace
{
// Set bits, counted in plain arithmetic: the portable build has no
// population-count instruction, and a call a word would cost the census a
// few percent of a long replication. Each word's counts go to byte lanes,
// which hold those of 31 words before they are added up.
class CompteurUns
{
public:
    static std::uint64_t octetsDe(std::uint64_t x)
    {
        x = x - ((x >> 1) & 0x5555555555555555ULL);
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    }
    void ajouter(std::uint64_t x)
    {
        octets += octetsDe(x);
        if (++mots == 31)
            vider();
    }
    // The same for n words, 31 at a time in a loop simple enough for the
    // compiler to vectorise.
    void ajouterTous(const std::uint64_t* mots, std::size_t n)
    {
        vider();
        for (std::size_t debut = 0; debut < n; debut += 31)
        {
            const std::size_t fin = std::min(n, debut + 31);
            std::uint64_t lanes = 0;
            for (std::size_t m = debut; m < fin; m++)
                lanes += octetsDe(mots[m]);
            octets = lanes;
            vider();
        }
    }
    std::int64_t total()
    {
        vider();
        return somme;
    }

private:
    void vider()
    {
        // Up to 248 a byte: added in pairs first, then the four 16-bit lanes.
        const std::uint64_t paires = (octets & 0x00ff00ff00ff00ffULL) + ((octets >> 8) & 0x00ff00ff00ff00ffULL);
        somme += static_cast<std::int64_t>((paires * 0x0001000100010001ULL) >> 48);
        octets = 0;
        mots = 0;
    }
    std::uint64_t octets = 0;
    unsigned int mots = 0;
    std::int64_t somme = 0;
};
} // namespace

Recensement Population::recenser() const
{
    Recensement r;
    for (const Cohorte& c : cohortes)
    {
        const std::size_t nbMots = motsPour(c.nombre);
        if (nbMots == 0)
            continue;
        const std::uint64_t* const genre = c.plans[0].donnees();
        // Past the cohort's rabbits, the last word's bits are not theirs.
        const std::size_t dansDernier = c.nombre - 64 * (nbMots - 1);
        const std::uint64_t presents = dansDernier == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << dansDernier) - 1;
        CompteurUns femelles;
        femelles.ajouterTous(genre, nbMots - 1);
        femelles.ajouter(genre[nbMots - 1] & presents);
        const std::int64_t nbFemelles = femelles.total();
        std::int64_t matures = static_cast<std::int64_t>(c.nombre);
        std::int64_t femellesMatures = nbFemelles;
        if (c.age < AGEMATURITEMIN)
            matures = femellesMatures = 0;
        else if (c.nbPlans() == 3)
        {
            CompteurUns lesMatures, lesFemellesMatures;
            for (std::size_t m = 0; m < nbMots; m++)
            {
                const std::uint64_t mature = maturesParmi(c.age, c.plans[1].donnees()[m], c.plans[2].donnees()[m]) &
                                             (m + 1 < nbMots ? ~std::uint64_t{0} : presents);
                lesMatures.ajouter(mature);
                lesFemellesMatures.ajouter(genre[m] & mature);
            }
            matures = lesMatures.total();
            femellesMatures = lesFemellesMatures.total();
        }
        r.femelles += nbFemelles;
        r.femellesMatures += femellesMatures;
        r.parBande[BANDEIMMATURE] += static_cast<std::int64_t>(c.nombre) - matures;
        r.parBande[bandeMature(c.age)] += matures;
    }
    return r;
}

Population::Population(const SeuilsMarche& seuilsMarche)
    : seuils(seuilsMarche.decisions), seuilsSurvie(seuilsMarche.survie), tailleFenetre(tailleFenetrePour(seuils)),
      paquetToujoursComplet(PAQUET * (1 + seuils.tiragesFemelleMax) + MARGE <= tailleFenetre),
      femellesMatures(MOTSPAQUET), matures(MOTSPAQUET), survivants(TRANCHE / 64), survivantsImmatures(MOTSPAQUET),
      femelles(PAQUET + MARGE), tiragesMort(PAQUET + MARGE)
{
    tamponsInitiaux();
}

void Population::tamponsInitiaux()
{
    // Grown when the months need more. A failed allocation leaves a buffer
    // empty, and the next replication's emptying has it again.
    tiragesNaissance.reprendre(fenetreInitiale(tailleFenetre) + MARGE);
    if (seuils.tiragesFemelleMax <= EXTRACOURTMAX)
        extrasCourts.reprendre(2 * fenetreInitiale(tailleFenetre));
    else
        extrasLongs.reprendre(2 * fenetreInitiale(tailleFenetre));
}

void Population::vider()
{
    cohortes.clear();
    nouveaux = Cohorte(); // a month cut short by a lack of memory leaves some
    naissances = 0;
    // Another replication's outputs, even where the generator stands at the
    // position they were computed for.
    nbExtras = debutExtras = 0;
    // Large litters grow the buffers of newborns' draws and of extras: what
    // one replication needed, the others need not keep.
    tamponsInitiaux();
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
    const unsigned int code = lapin.getAgeMaturite() - AGEMATURITEMIN;
    const std::uint64_t bits[3] = {static_cast<std::uint64_t>(lapin.getGenre()), code & 1u, code >> 1};
    for (unsigned int q = 0; q < c.nbPlans(); q++)
    {
        c.plans[q].agrandir(motsPour(c.nombre + 1));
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
                e.ageMaturite = AGEMATURITEMIN + static_cast<unsigned int>(bit(1) + 2 * bit(2));
            tous.push_back(e);
        }
    }
    return tous;
}

const std::uint32_t* Population::fenetre(std::size_t n)
{
    return genrand_peek(n);
}

template <typename E>
const E* Population::extrasPour(Bloc<E>& extras, const std::uint32_t* tirages, std::size_t n, std::uint32_t seuilSurvie)
{
    if (seuilSurvie != seuilExtras)
    {
        nbExtras = 0;
        debutExtras = 0;
        seuilExtras = seuilSurvie;
    }
    if (nbExtras < n)
    {
        if (debutExtras + n > extras.capacite())
        {
            std::memmove(extras.donnees(), extras.donnees() + debutExtras, nbExtras * sizeof(E));
            debutExtras = 0;
            extras.agrandir(n);
        }
        calculerExtras(noyauxChoisis(), tirages + nbExtras, n - nbExtras, seuilSurvie, seuils,
                       extras.donnees() + debutExtras + nbExtras);
        nbExtras = n;
    }
    return extras.donnees() + debutExtras;
}

template <typename E>
std::size_t Population::tiragesPris(Bloc<E>& extras, std::size_t nbFemelles, std::size_t nbLapins,
                                    std::size_t tiragesMax, std::uint32_t seuilSurvie)
{
    // The chain of the females alone, over extras computed as far as it
    // reaches: a first guess of no litter, twice as far each time it passes.
    std::size_t connus = std::min(tiragesMax, 2 * (nbLapins + nbFemelles) + TRANCHE);
    const E* e = extrasPour(extras, fenetre(connus + MARGE), connus, seuilSurvie);
    std::size_t decalage = 0;
    for (std::size_t k = 0; k < nbFemelles; k++)
    {
        const std::size_t debut = femelles.donnees()[k] + decalage;
        while (debut >= connus)
        {
            connus = std::min(tiragesMax, 2 * connus);
            e = extrasPour(extras, fenetre(connus + MARGE), connus, seuilSurvie);
        }
        decalage += e[debut];
    }
    return nbLapins + decalage;
}

std::size_t Population::suivreFemelles(const std::uint32_t* tirages, std::size_t nbFemelles, std::size_t nbLapins,
                                       std::size_t tiragesMax, std::uint32_t seuilSurvie,
                                       std::size_t* nbTiragesNaissance)
{
    const Noyaux& noyaux = noyauxChoisis();
    if (extrasLongs.capacite() > 0)
        return noyaux.suivreFemellesExtrasLongs(femelles.donnees(), nbFemelles, nbLapins, tirages,
                                                extrasPour(extrasLongs, tirages, tiragesMax, seuilSurvie),
                                                tiragesMort.donnees(), tiragesNaissance.donnees(), nbTiragesNaissance);
    const ExtraCourt* extras = extrasPour(extrasCourts, tirages, tiragesMax, seuilSurvie);
    const bool porteesCourtes = seuils.tiragesFemelleMax - TIRAGESPROCREATION - TIRAGESPORTEE <= TIRAGESPORTEECOURTE;
    return (porteesCourtes ? noyaux.suivreFemellesPorteesCourtes : noyaux.suivreFemelles)(
        femelles.donnees(), nbFemelles, nbLapins, tirages, extras, tiragesMort.donnees(), tiragesNaissance.donnees(),
        nbTiragesNaissance);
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
        if (c->age < AGEMATURITEMIN) // nobody mature yet: one output each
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
    naissances = static_cast<std::int64_t>(nouveaux.nombre);
    // Next month the walk meets the newborns first, the last-born first.
    if (nouveaux.nombre > 0)
        cohortes.push_back(nouvelleCohorte());
    positionAttendue = genrand_count();
    return morts;
}

void Population::moisImmature(Cohorte& c)
{
    const Noyaux& noyaux = noyauxChoisis();
    Ecriture ecritures[3] = {};
    for (std::size_t debut = 0; debut < c.nombre; debut += TRANCHE)
    {
        const std::size_t n = std::min(TRANCHE, c.nombre - debut);
        const std::uint32_t* tirages = fenetre(n);
        noyaux.masquerSurvie(tirages, n, seuilsSurvie.immature, survivants.donnees());
        consommer(n);
        for (unsigned int q = 0; q < 3; q++)
            noyaux.compacter(c.plans[q].donnees() + debut / 64, motsPour(n), survivants.donnees(), c.plans[q].donnees(),
                             &ecritures[q]);
    }
    finirCohorte(c, ecritures, 3);
}

void Population::moisMature(Cohorte& c)
{
    const Noyaux& noyaux = noyauxChoisis();
    const bool mixte = c.age < AGEMATURITEMAX; // some rabbits not yet mature
    const std::uint32_t seuilSurvie = seuilsSurvie.mature[c.age];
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
            if (!paquetToujoursComplet)
            {
                const std::size_t plusFemelles = nbFemelles + static_cast<std::size_t>(__builtin_popcountll(femelles));
                if (dernier > premier &&
                    nbLapins + lapins + plusFemelles * seuils.tiragesFemelleMax + MARGE > tailleFenetre)
                    break;
                nbFemelles = plusFemelles;
            }
            matures.donnees()[dernier - premier] = mature;
            femellesMatures.donnees()[dernier - premier] = femelles;
            nbLapins += lapins;
            dernier++;
        }
        const std::size_t mots = dernier - premier;
        nbFemelles = noyaux.listerUns(femellesMatures.donnees(), mots, femelles.donnees());

        std::size_t tiragesMax = nbLapins + nbFemelles * seuils.tiragesFemelleMax;
        if (tiragesMax > RESERVEDIRECTE)
        {
            tiragesMax = extrasLongs.capacite() > 0
                             ? tiragesPris(extrasLongs, nbFemelles, nbLapins, tiragesMax, seuilSurvie)
                             : tiragesPris(extrasCourts, nbFemelles, nbLapins, tiragesMax, seuilSurvie);
            tiragesNaissance.agrandir(tiragesMax + MARGE);
        }
        const std::uint32_t* tirages = fenetre(tiragesMax + MARGE);
        std::size_t nbTiragesNaissance = 0;
        const std::size_t pris =
            suivreFemelles(tirages, nbFemelles, nbLapins, tiragesMax, seuilSurvie, &nbTiragesNaissance);

        std::uint64_t* const vivants = survivants.donnees();
        noyaux.masquerSurvie(tiragesMort.donnees(), nbLapins, seuilSurvie, vivants);
        if (mixte)
        {
            // The immature ones live by their own threshold.
            std::uint64_t* const vivantsImmatures = survivantsImmatures.donnees();
            noyaux.masquerSurvie(tiragesMort.donnees(), nbLapins, seuilsSurvie.immature, vivantsImmatures);
            for (std::size_t m = 0; m < mots; m++)
                vivants[m] = (vivants[m] & matures.donnees()[m]) | (vivantsImmatures[m] & ~matures.donnees()[m]);
        }
        naitre(nbTiragesNaissance);
        consommer(pris);
        for (unsigned int q = 0; q < plansGardes; q++)
            noyaux.compacter(c.plans[q].donnees() + premier, mots, vivants, c.plans[q].donnees(), &ecritures[q]);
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
        fenetre(n);
        consommer(n);
    }
    c.nombre = 0;
    for (Bloc<std::uint64_t>& plan : c.plans)
        plan.ajuster(0);
}

void Population::naitre(std::size_t nbTirages)
{
    const std::size_t nb = nbTirages / TIRAGESNAISSANCE;
    if (nb == 0)
        return;
    std::uint64_t* plans[3];
    for (unsigned int q = 0; q < 3; q++)
    {
        nouveaux.plans[q].agrandir(motsPour(nouveaux.nombre + nb) + 1);
        plans[q] = nouveaux.plans[q].donnees();
    }
    noyauxChoisis().naitre(tiragesNaissance.donnees(), nb, seuils, plans, ecrituresNouveaux);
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
