// Each kernel, in each kernel set the machine can run, against a reference
// written here from the model's own statements, on outputs that sit on both
// sides of every threshold and on lengths around every vector's width.
#include "noyaux.h"

#include "Lapin.h"
#include "experiences.h"
#include "mersenneTwister.h"
#include "noyaux_imposes.h"
#include "seuils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
// Each TEST_P below runs once per kernel set that the instantiation hands in. The parameter is a
// pointer and noyaux() dereferences it unchecked, so a null must never be among the values.
class ParNoyaux : public ::testing::TestWithParam<const Noyaux*>
{
protected:
    const Noyaux& noyaux() const { return *GetParam(); }
};

// Names the test instances after their kernel set. GoogleTest takes only letters, digits and
// underscores in such a name, so every dash is replaced.
std::string nomDesNoyaux(const ::testing::TestParamInfo<const Noyaux*>& info)
{
    std::string nom = info.param->nom;
    for (char& c : nom)
        if (c == '-')
            c = '_';
    return nom;
}

// The draw of uniform(0, 1) for a given output, worked out without the kernels. Both ends are
// included: 0 gives 0.0 and 0xffffffff gives 1.0.
double tirage(std::uint32_t x)
{
    return static_cast<double>(x) * (1.0 / 4294967295.0);
}

// Experiments whose litters take each way of sizing them and each width of
// extras: by a shift (3 to 6, 0 to 1), by comparisons with their thresholds (2
// to 6, one size), by uniform_int (0 to 60), in words (0 to 200).
struct CasExperience
{
    const char* nom;
    // Assignments in the form NAME=value, separated by spaces, which experienceDe turns into an
    // experiment.
    const char* constantes;
};
// The largest litter sets how many outputs one female can take beyond her first: 2 + 2 * 6 = 14
// for litters up to 6, 122 for 60, 402 for 200. Changing a row can therefore move it to another
// kernel and leave one untested.
const CasExperience EXPERIENCES[] = {
    {"configured", ""},
    {"litters of 2 to 6", "MINPETITS=2 MAXPETITS=6 PROBAPROCREATION=0.07"},
    {"one size of litter", "MINPETITS=4 MAXPETITS=4 PROBAPROCREATION=1"},
    {"litters of 6 to 7, one past the short ones", "MINPETITS=6 MAXPETITS=7 PROBAPROCREATION=0.5"},
    {"litters of 0 to 60", "MINPETITS=0 MAXPETITS=60 PROBAPROCREATION=0.04"},
    {"litters of 0 to 200", "MINPETITS=0 MAXPETITS=200 PROBAPROCREATION=0.012"},
    {"all females, litters of 0 or 1", "PROBASEXEFEMININ=1 PROBAPROCREATION=1 MINPETITS=0 MAXPETITS=1"},
};

// The thresholds of the walk's decisions, and the outputs on both sides of each.
std::vector<std::uint32_t> tiragesAuxSeuils(const Seuils& s = seuilsPour(EXPERIENCECONFIGUREE),
                                            const SeuilsSurvie& survie = seuilsSurviePour(EXPERIENCECONFIGUREE))
{
    // 0 and 0xffffffff stand beside the thresholds so that the ends of the output range are drawn
    // too.
    std::vector<std::uint32_t> seuilsVus = {s.femelle, s.maturite[0], s.maturite[1],  s.maturite[2], s.procreation,
                                            0u,        0xffffffffu,   survie.immature};
    for (std::uint32_t mature : survie.mature)
        seuilsVus.push_back(mature);
    // Only the first nbSeuilsLitiere entries are taken, as their number depends on the experiment.
    for (int t = 0; t < s.nbSeuilsLitiere; t++)
        seuilsVus.push_back(s.litiere[t]);
    // Each threshold l gives l - 2 to l + 2, with l itself twice. The arithmetic is unsigned and
    // wraps on purpose: around 0 it yields 0xfffffffe and 0xffffffff as well as 1 and 2.
    std::vector<std::uint32_t> tirages;
    for (std::uint32_t l : seuilsVus)
        for (std::uint32_t d : {0u, 1u, 2u})
            tirages.insert(tirages.end(), {l - d, l + d});
    return tirages;
}

// Outputs at random, one in three taken from the thresholds.
std::vector<std::uint32_t> tiragesAuHasard(std::size_t n, unsigned graine,
                                           const Seuils& s = seuilsPour(EXPERIENCECONFIGUREE))
{
    // Only the experiment's own thresholds are passed on, so the survival thresholds mixed in
    // remain those of the configured experiment.
    const std::vector<std::uint32_t> seuilsVus = tiragesAuxSeuils(s);
    // The same size, seed and thresholds give the same outputs, so a failure can be replayed.
    std::mt19937 hasard(graine);
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t& x : v)
        x = hasard() % 3 == 0 ? seuilsVus[hasard() % seuilsVus.size()] : static_cast<std::uint32_t>(hasard());
    return v;
}

// What a mature female whose month starts at p takes beyond that output,
// from the model's draws: her survival against p, her procreation, her litter.
std::size_t extraReference(const std::uint32_t* s, double probabiliteSurvie, const experience_t& e)
{
    // Outputs are read only as far as the female gets, but the caller must have three readable at
    // s. Death takes nothing more, and survival without a litter takes one. A litter of 3 takes 2
    // + 2 * 3 = 8: the procreation, the size, then a sex and a maturity for each newborn. A litter
    // of 0 still takes 2.
    if (!(tirage(s[0]) <= probabiliteSurvie))
        return 0;
    if (!(tirage(s[1]) <= e.PROBAPROCREATION))
        return 1;
    return 2 + 2 * static_cast<std::size_t>(uniform_int_from(e.MINPETITS, e.MAXPETITS, s[2]));
}

// The kernel's extras of either width, as numbers.
std::vector<std::size_t> extrasDuNoyau(const Noyaux& noyaux, const std::uint32_t* s, std::size_t n, std::uint32_t seuil,
                                       const Seuils& seuils, std::size_t temoin)
{
    // Returns n + 1 values: the n extras, then the witness that was placed just past them, so that
    // the caller can see whether the kernel wrote too far. Widening to size_t lets both widths be
    // held against one reference.
    std::vector<std::size_t> valeurs;
    if (seuils.tiragesFemelleMax <= EXTRACOURTMAX)
    {
        // The witness is narrowed to the extra's type, so it has to fit the short one to come back
        // unchanged.
        std::vector<ExtraCourt> extras(n + 1, static_cast<ExtraCourt>(temoin));
        noyaux.calculerExtras(s, n, seuil, seuils, extras.data());
        valeurs.assign(extras.begin(), extras.end());
    }
    else
    {
        std::vector<ExtraLong> extras(n + 1, static_cast<ExtraLong>(temoin));
        noyaux.calculerExtrasLongs(s, n, seuil, seuils, extras.data());
        valeurs.assign(extras.begin(), extras.end());
    }
    return valeurs;
}

TEST_P(ParNoyaux, TheGeneratorIsMt19937)
{
    // genrand_int32 takes no kernel set as argument, so the set is imposed for the whole program.
    // This comes before the seeding, so that no output of the sequence is made under another set.
    const NoyauxImposes imposes(GetParam());
    for (unsigned long graine : {5489UL, 1UL, 4357UL})
    {
        init_genrand(graine);
        std::mt19937 oracle(static_cast<std::mt19937::result_type>(graine));
        for (int i = 0; i < 3 * N + 5; i++)
            ASSERT_EQ(oracle(), genrand_int32()) << noyaux().nom << ", seed " << graine << ", output " << i + 1;
    }
}

TEST_P(ParNoyaux, ExtrasAgreeWithTheModelsDrawsAtEveryThreshold)
{
    for (const CasExperience& cas : EXPERIENCES)
    {
        const experience_t experience = experienceDe(cas.constantes);
        const Seuils seuils = seuilsPour(experience);
        for (float probabilite : {MATURE, ONZIEMEANNEE, QUINZIEMEANNEE})
        {
            // uniform01_bound counts the outputs that draw at most the probability; one less is
            // the last output that survives, for a test x <= seuil. For a probability of 1 the
            // bound is 0x100000000, which 32 bits cannot hold, while 0xffffffff fits. A bound of 0
            // would wrap to "everyone survives", so the probability must not be negative.
            const std::uint32_t seuil = static_cast<std::uint32_t>(uniform01_bound(probabilite) - 1);
            for (std::size_t n : {0, 1, 31, 32, 33, 100, 4099})
            {
                // Two outputs more than positions, because the female at n - 1 may read her litter
                // from s[n + 1].
                const std::vector<std::uint32_t> s = tiragesAuHasard(n + 2, static_cast<unsigned>(n), seuils);
                const std::vector<std::size_t> extras = extrasDuNoyau(noyaux(), s.data(), n, seuil, seuils, 77);
                for (std::size_t p = 0; p < n; p++)
                    ASSERT_EQ(extraReference(s.data() + p, probabilite, experience), extras[p])
                        << noyaux().nom << ", " << cas.nom << ", position " << p << " of " << n << ", outputs " << s[p]
                        << " " << s[p + 1] << " " << s[p + 2];
                // The witness 77 cannot be mistaken for a result: the model's extras are 0, 1 or
                // an even number.
                EXPECT_EQ(77u, extras[n]) << "written past the end";
            }
        }
    }
}

// Overloaded on the type of the extras, so that suivre can call either width by one name. Here the
// kernel depends on the newborns' draws, what is left of tiragesMax without the procreation and
// the litter size: with litters of up to 7, two for each newborn make 14.
std::size_t suivreAvec(const Noyaux& noyaux, const std::vector<ExtraCourt>& extras, const std::uint32_t* femelles,
                       std::size_t nbFemelles, std::size_t nbLapins, const std::uint32_t* s, std::size_t tiragesMax,
                       std::uint32_t* tiragesMort, std::uint32_t* tiragesNaissance, std::size_t* nbNaissance)
{
    const bool porteesCourtes = tiragesMax - TIRAGESPROCREATION - TIRAGESPORTEE <= TIRAGESPORTEECOURTE;
    return (porteesCourtes ? noyaux.suivreFemellesPorteesCourtes : noyaux.suivreFemelles)(
        femelles, nbFemelles, nbLapins, s, extras.data(), tiragesMort, tiragesNaissance, nbNaissance);
}

// The long extras have a single kernel, so the largest number of draws goes unused; it is kept in
// the signature for suivre to call both overloads alike.
std::size_t suivreAvec(const Noyaux& noyaux, const std::vector<ExtraLong>& extras, const std::uint32_t* femelles,
                       std::size_t nbFemelles, std::size_t nbLapins, const std::uint32_t* s, std::size_t,
                       std::uint32_t* tiragesMort, std::uint32_t* tiragesNaissance, std::size_t* nbNaissance)
{
    return noyaux.suivreFemellesExtrasLongs(femelles, nbFemelles, nbLapins, s, extras.data(), tiragesMort,
                                            tiragesNaissance, nbNaissance);
}

// The chain over extras of the width E.
template <typename E>
std::size_t suivre(const Noyaux& noyaux, const std::vector<std::uint32_t>& femelles, std::size_t nbFemelles,
                   std::size_t nbLapins, const std::vector<std::uint32_t>& s, const std::vector<std::size_t>& extras,
                   const Seuils& seuils, std::vector<std::uint32_t>& tiragesMort,
                   std::vector<std::uint32_t>& tiragesNaissance, std::size_t* nbNaissance)
{
    // The extras are narrowed to E without a check. The caller must choose E from
    // tiragesFemelleMax, or large values would be cut and the chain would go astray.
    const std::vector<E> e(extras.begin(), extras.end());
    return suivreAvec(noyaux, e, femelles.data(), nbFemelles, nbLapins, s.data(), seuils.tiragesFemelleMax,
                      tiragesMort.data(), tiragesNaissance.data(), nbNaissance);
}

// The females at random among the rabbits; a rabbit starts at its index plus
// what the females before it took beyond one output.
TEST_P(ParNoyaux, TheChainOfFemalesTakesTheDrawsOfTheWalk)
{
    for (const CasExperience& cas : EXPERIENCES)
    {
        const experience_t experience = experienceDe(cas.constantes);
        const Seuils seuils = seuilsPour(experience);
        for (std::size_t nbLapins : {0, 1, 7, 64, 300, 2048})
        {
            for (unsigned int proportion : {0u, 1u, 2u, 4u}) // none, all, a half, a quarter are females
            {
                // Room for the worst case, every rabbit a female with the largest litter: one
                // output each plus tiragesFemelleMax. The 64 more leave outputs to read after the
                // last rabbit.
                const std::vector<std::uint32_t> s =
                    tiragesAuHasard(nbLapins * (1 + seuils.tiragesFemelleMax) + 64, 100u + nbLapins, seuils);
                // An extra is worked out for every position, not only where a female starts, since
                // where she starts depends on all those before her. Stopping 3 short of the end
                // keeps s[p + 2] inside the outputs.
                std::vector<std::size_t> extras(s.size() - 3);
                for (std::size_t p = 0; p < extras.size(); p++)
                    extras[p] = extraReference(s.data() + p, MATURE, experience);
                std::mt19937 hasard(static_cast<unsigned>(nbLapins + proportion));
                std::vector<std::uint32_t> femelles;
                for (std::size_t r = 0; r < nbLapins; r++)
                    if (proportion != 0 && hasard() % proportion == 0)
                        femelles.push_back(static_cast<std::uint32_t>(r));
                // Sixteen entries of padding, for a kernel that loads females by whole vectors.
                // The filler is far above any rabbit's index here, so a kernel that took it for a
                // female would be caught.
                femelles.resize(femelles.size() + 16, 0xdeadbeefu);

                std::vector<std::uint32_t> mortAttendus;
                std::vector<std::uint32_t> naissanceAttendus;
                // The walk done one rabbit at a time: position is the output the current rabbit
                // starts at, k the next female. If rabbit 0 is a female with a litter of 3, she
                // takes 1 + 8 outputs and rabbit 1 starts at 9.
                std::size_t position = 0;
                std::size_t k = 0;
                for (std::size_t r = 0; r < nbLapins; r++)
                {
                    // Every rabbit, female or not, draws its survival from the output it starts
                    // at.
                    mortAttendus.push_back(s[position]);
                    std::size_t pris = 1;
                    // The padding never equals r, so k stops at the number of real females, and
                    // that is the count given to the kernel below.
                    if (k < femelles.size() && femelles[k] == r)
                    {
                        k++;
                        pris += extras[position];
                        // The newborns' draws come after the survival, the procreation and the
                        // litter size, hence the 3. With 8 extras, pris is 9 and the outputs at
                        // offsets 3 to 8 are kept; with 2 extras or fewer there are none.
                        for (std::size_t t = position + 3; t < position + pris; t++)
                            naissanceAttendus.push_back(s[t]);
                    }
                    position += pris;
                }

                // Both destinations have 16 entries to spare for stores wider than what is left.
                // What lands there is not checked: the vectors are cut to their real length before
                // they are compared.
                std::vector<std::uint32_t> tiragesMort(nbLapins + 16);
                std::vector<std::uint32_t> tiragesNaissance(s.size() + 16);
                std::size_t nbNaissance = 0;
                const std::size_t pris = seuils.tiragesFemelleMax <= EXTRACOURTMAX
                                             ? suivre<ExtraCourt>(noyaux(), femelles, k, nbLapins, s, extras, seuils,
                                                                  tiragesMort, tiragesNaissance, &nbNaissance)
                                             : suivre<ExtraLong>(noyaux(), femelles, k, nbLapins, s, extras, seuils,
                                                                 tiragesMort, tiragesNaissance, &nbNaissance);
                const std::string contexte = std::string(noyaux().nom) + ", " + cas.nom + ", " +
                                             std::to_string(nbLapins) + " rabbits, " + std::to_string(k) + " females";
                // The total comes first: if it differs, the chain lost its place and the lists
                // below would only repeat that.
                ASSERT_EQ(position, pris) << contexte;
                tiragesMort.resize(nbLapins);
                ASSERT_EQ(mortAttendus, tiragesMort) << contexte;
                ASSERT_EQ(naissanceAttendus.size(), nbNaissance) << contexte;
                tiragesNaissance.resize(nbNaissance);
                ASSERT_EQ(naissanceAttendus, tiragesNaissance) << contexte;
            }
        }
    }
}

TEST_P(ParNoyaux, SurvivalMasksAtTheThreshold)
{
    const std::uint32_t seuil = seuilsSurviePour(EXPERIENCECONFIGUREE).immature;
    for (std::size_t n : {0, 1, 31, 63, 64, 65, 129, 1000})
    {
        const std::vector<std::uint32_t> s = tiragesAuHasard(n, 3u + static_cast<unsigned>(n));
        // One word for each 64 rabbits begun, plus a witness: 65 rabbits make 2 words and the
        // witness is the third. The words start with bits set, so a kernel that merged into them
        // instead of overwriting would fail.
        std::vector<std::uint64_t> masque((n + 63) / 64 + 1, 0x5555u);
        noyaux().masquerSurvie(s.data(), n, seuil, masque.data());
        // Goes to the end of the last word, past n: the bits that stand for no rabbit must come
        // out as zero.
        for (std::size_t i = 0; i < (n + 63) / 64 * 64; i++)
        {
            const bool attendu = i < n && tirage(s[i]) <= IMMATURE;
            ASSERT_EQ(attendu, (masque[i / 64] >> (i % 64) & 1u) == 1)
                << noyaux().nom << ", rabbit " << i << " of " << n;
        }
        EXPECT_EQ(0x5555u, masque[(n + 63) / 64]) << "written past the end";
    }
}

TEST_P(ParNoyaux, PositionsOfTheOnes)
{
    std::mt19937 hasard(5);
    // The edge cases first: no bit, all bits, the lowest, the highest, and both ends at once.
    std::vector<std::uint64_t> mots = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x8000000000000001ULL};
    // Each bit is the AND of two random bits, so about one in four is set.
    for (int i = 0; i < 20; i++)
        mots.push_back((static_cast<std::uint64_t>(hasard()) << 32 | hasard()) &
                       (static_cast<std::uint64_t>(hasard()) << 32 | hasard()));
    // Every prefix of the list is tried, from no word at all. Positions count from the first word:
    // bit 3 of word 2 is 131.
    for (std::size_t nbMots = 0; nbMots <= mots.size(); nbMots++)
    {
        std::vector<std::uint32_t> attendues;
        for (std::size_t i = 0; i < 64 * nbMots; i++)
            if (mots[i / 64] >> (i % 64) & 1u)
                attendues.push_back(static_cast<std::uint32_t>(i));
        // Enough for every bit set, with 8 entries more for a kernel that stores past its last
        // position.
        std::vector<std::uint32_t> positions(64 * nbMots + 8);
        const std::size_t n = noyaux().listerUns(mots.data(), nbMots, positions.data());
        positions.resize(n);
        ASSERT_EQ(attendues, positions) << noyaux().nom << ", " << nbMots << " words";
    }
}

// Compaction in place, in several calls as the walk makes them.
TEST_P(ParNoyaux, CompactionKeepsTheFlaggedBitsInOrder)
{
    std::mt19937 hasard(9);
    auto mot = [&] { return static_cast<std::uint64_t>(hasard()) << 32 | hasard(); };
    for (std::size_t nbMots : {1, 2, 5, 40})
    {
        for (int sorte = 0; sorte < 4; sorte++) // keep all, none, at random, nearly all
        {
            std::vector<std::uint64_t> plan(nbMots);
            std::vector<std::uint64_t> garder(nbMots);
            for (std::size_t m = 0; m < nbMots; m++)
            {
                plan[m] = mot();
                // In the last kind a bit is dropped only when three random bits are all set, about
                // one in eight.
                garder[m] = sorte == 0   ? ~std::uint64_t{0}
                            : sorte == 1 ? 0
                            : sorte == 2 ? mot()
                                         : ~(mot() & mot() & mot());
            }
            // The expected bits must be gathered before the kernel runs, because it overwrites
            // plan.
            std::vector<int> attendus;
            for (std::size_t i = 0; i < 64 * nbMots; i++)
                if (garder[i / 64] >> (i % 64) & 1u)
                    attendus.push_back(static_cast<int>(plan[i / 64] >> (i % 64) & 1u));

            Ecriture ecriture{0, 0, 0};
            // At most three words a call: 40 words make 13 calls of three and one of a single
            // word. The destination is the start of plan each time, as ecriture carries the place
            // reached from one call to the next. Writing cannot overtake reading, since no more
            // bits are kept than were read.
            for (std::size_t debut = 0; debut < nbMots; debut += 3)
            {
                const std::size_t n = std::min<std::size_t>(3, nbMots - debut);
                noyaux().compacter(plan.data() + debut, n, garder.data() + debut, plan.data(), &ecriture);
            }
            std::vector<int> obtenus;
            // Whole words are in plan, but the bits of an unfinished one are still in
            // ecriture.partiel. With 70 bits kept, mot is 1 and bits is 6, and bits 64 to 69 are
            // read from partiel.
            for (std::size_t i = 0; i < 64 * ecriture.mot + ecriture.bits; i++)
            {
                const std::uint64_t m = i / 64 < ecriture.mot ? plan[i / 64] : ecriture.partiel;
                obtenus.push_back(static_cast<int>(m >> (i % 64) & 1u));
            }
            ASSERT_EQ(attendus, obtenus) << noyaux().nom << ", " << nbMots << " words, kind " << sorte;
        }
    }
}

// Newborns from pairs of draws, by the rabbit's own rules.
TEST_P(ParNoyaux, NewbornsFollowTheRulesOfTheRabbit)
{
    for (std::size_t nb : {1, 7, 8, 9, 64, 65, 200})
    {
        const std::vector<std::uint32_t> tirages = tiragesAuHasard(2 * nb, 40u + static_cast<unsigned>(nb));
        // One plane of bits for the sex and two for the maturity, each with its own writing
        // position.
        std::vector<std::uint64_t> plans[3];
        Ecriture ecritures[3] = {};
        for (auto& p : plans)
            p.resize(nb / 64 + 2);
        std::uint64_t* const pointeurs[3] = {plans[0].data(), plans[1].data(), plans[2].data()};
        // In two calls, the second starting within a word.
        const Seuils seuils = seuilsPour(EXPERIENCECONFIGUREE);
        // With 65 newborns the calls take 32 and 33, so the second starts at bit 32 of the first
        // word. With a single newborn the first call is given none and must change nothing.
        noyaux().naitre(tirages.data(), nb / 2, seuils, pointeurs, ecritures);
        // The draws start at 2 * (nb / 2), which is not nb when nb is odd: for 65 newborns, 64
        // outputs are used up, not 65.
        noyaux().naitre(tirages.data() + 2 * (nb / 2), nb - nb / 2, seuils, pointeurs, ecritures);
        ASSERT_EQ(nb, 64 * ecritures[0].mot + ecritures[0].bits);
        for (std::size_t i = 0; i < nb; i++)
        {
            // Bit i of plane q, taken from the plane or, for the last word begun, from what the
            // kernel has not yet stored.
            auto bit = [&](int q)
            {
                const std::uint64_t m = i / 64 < ecritures[q].mot ? plans[q][i / 64] : ecritures[q].partiel;
                return static_cast<unsigned int>(m >> (i % 64) & 1u);
            };
            ASSERT_EQ(Lapin::genreSelon(tirage(tirages[2 * i])), static_cast<int>(bit(0))) << noyaux().nom << " " << i;
            // The two maturity planes hold the months above AGEMATURITEMIN in binary, low bit
            // first: 0 and 1 read as 2, 1 and 1 as 3.
            ASSERT_EQ(Lapin::ageMaturiteSelon(tirage(tirages[2 * i + 1])), AGEMATURITEMIN + bit(1) + 2 * bit(2))
                << noyaux().nom << " " << i;
        }
    }
}

// A kernel set that noyauxDisponibles leaves out gets no instance at all, so its absence shows up
// only in the last test of this file.
INSTANTIATE_TEST_SUITE_P(Noyaux, ParNoyaux, ::testing::ValuesIn(noyauxDisponibles()), nomDesNoyaux);

TEST(Noyaux, TheMachinesChoiceIsOneOfTheKernelSetsItCanRun)
{
    const std::vector<const Noyaux*> disponibles = noyauxDisponibles();
    ASSERT_FALSE(disponibles.empty());
    // The portable set is expected first in the list.
    EXPECT_EQ(&NOYAUXPORTABLES, disponibles.front());
    bool trouve = false;
    // Sets are compared by address, so the choice must be the very object listed and not a copy of
    // it.
    for (const Noyaux* n : disponibles)
        trouve = trouve || n == &noyauxChoisis();
    EXPECT_TRUE(trouve) << noyauxChoisis().nom;
#ifdef LAPINS_AVX512
    // The widest set wins where it runs.
    if (std::find(disponibles.begin(), disponibles.end(), &NOYAUXAVX512) != disponibles.end())
    {
        EXPECT_EQ(&NOYAUXAVX512, &noyauxChoisis()) << noyauxChoisis().nom;
    }
#endif
    // Recorded properties go into GoogleTest's report, which then tells which sets a run covered
    // even when it passes.
    RecordProperty("chosen", noyauxChoisis().nom);
    std::string tous;
    for (const Noyaux* n : disponibles)
        tous += std::string(n->nom) + " ";
    RecordProperty("available", tous);
}

// The kernel sets built in that this machine cannot run: their tests above
// did not run here, which this test says by being skipped.
TEST(Noyaux, KernelSetsBuiltButNotRunHere)
{
    struct Construit
    {
        const Noyaux* noyaux;
        // Why the set may be unable to run; printed only if the machine does not offer it.
        const char* manque;
    };
    // A vector, because the list is empty when neither set is built, which a plain array does not
    // allow.
    const std::vector<Construit> construits = {
#ifdef LAPINS_AVX2
        {&NOYAUXAVX2, "the processor lacks AVX2, BMI, BMI2 or POPCNT"},
#endif
#ifdef LAPINS_AVX512
        {&NOYAUXAVX512, "the processor lacks AVX-512 F, BW or VL, BMI, BMI2 or POPCNT, or the system does not save "
                        "the 512-bit registers"},
#endif
    };
    const std::vector<const Noyaux*> disponibles = noyauxDisponibles();
    std::string sautes;
    for (const Construit& c : construits)
        if (std::find(disponibles.begin(), disponibles.end(), c.noyaux) == disponibles.end())
            sautes += std::string(c.noyaux->nom) + " (" + c.manque + ") ";
#ifndef LAPINS_AVX2
    // The set's object is not declared as available in this build, so its name is written out here
    // instead of read from nom.
    sautes += "avx2 (not built: LAPINS_AVX2=OFF or not a 64-bit x86 target) ";
#endif
#ifndef LAPINS_AVX512
    sautes += "avx512 (not built: LAPINS_AVX512=OFF, not a 64-bit x86 target, or a compiler without its intrinsics) ";
#endif
    // With nothing left out the test passes; otherwise it is reported as skipped, with the
    // reasons, and the run does not fail.
    if (!sautes.empty())
        GTEST_SKIP() << "kernel sets not tested here: " << sautes;
}
} // namespace
