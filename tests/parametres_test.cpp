// Reading the constants and the key at run time: the cases every reader of
// the table of constants shares, and the floats the compiler makes of the
// same texts as literals.
#include "parametres.h"

#include "bits.h"
#include "commande.h"
#include "decimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Turns a name from the cases file into the matching int field. The table is rebuilt from e at
// each call, so it holds the values just read. A whole constant added to experience_t needs a row
// here before the shared cases can name it.
int entier(const experience_t& e, const std::string& nom)
{
    const std::pair<const char*, int> valeurs[] = {
        {"NBREXECUTIONSPOURSTATISTIQUEFIABLE", e.NBREXECUTIONSPOURSTATISTIQUEFIABLE},
        {"NBRBEBESLAPINSINITIAUX", e.NBRBEBESLAPINSINITIAUX},
        {"NBRMOISEXPERIENECE", e.NBRMOISEXPERIENECE},
        {"MINPETITS", e.MINPETITS},
        {"MAXPETITS", e.MAXPETITS},
    };
    for (const auto& v : valeurs)
        if (nom == v.first)
            return v.second;
    // ADD_FAILURE marks the test failed without stopping it, so the -1 only gives the caller
    // something to compare.
    ADD_FAILURE() << "no whole constant " << nom;
    return -1;
}

// The verdict of lapins-experience on "NAME=value ...": "ok" or the first refusal.
std::string verdict(const std::string& affectations, experience_t& experience)
{
    // Starts again from the configured values, so a constant set by one case can't carry over into
    // the next.
    experience = EXPERIENCECONFIGUREE;
    // The accepted texts, by name. verifierExperience gets them so that its message can quote a
    // value as it was written.
    std::map<std::string, std::string> textes;
    std::istringstream mots(affectations);
    std::string mot;
    while (mots >> mot)
    {
        // Splits at the first '='. For a word without one, find gives npos and npos + 1 wraps to
        // 0, so the name and the value are both the whole word.
        const std::size_t egal = mot.find('=');
        const std::string erreur = lireConstante(experience, mot.substr(0, egal), mot.substr(egal + 1));
        if (!erreur.empty())
            return erreur;
        textes[mot.substr(0, egal)] = mot.substr(egal + 1);
    }
    // The constants are compared with one another only when every word has been read, so a pair
    // such as MINPETITS and MAXPETITS may come in either order.
    const std::string erreur = verifierExperience(experience, textes);
    return erreur.empty() ? "ok" : erreur;
}

// Each line of the file is "assignments|expected". The expected part is either the exact text of a
// refusal or "ok" followed by definitions separated by semicolons, which are checked one by one
// against the fields read.
TEST(Constantes, TheSharedCasesAsTheConfigureStepReadsThem)
{
    std::ifstream fichier(LAPINS_CAS_PARAMETRES);
    // Stops here if the file can't be opened, and prints the path that was tried.
    ASSERT_TRUE(fichier) << LAPINS_CAS_PARAMETRES;
    std::string ligne;
    int lus = 0;
    while (std::getline(fichier, ligne))
    {
        if (ligne.empty() || ligne[0] == '#')
            continue;
        const std::size_t barre = ligne.find('|');
        const std::string affectations = ligne.substr(0, barre);
        const std::string attendu = ligne.substr(barre + 1);
        experience_t experience;
        const std::string obtenu = verdict(affectations, experience);
        // Anything that doesn't begin with "ok" is a refusal, compared whole with the first one
        // verdict met. Such a line isn't counted in lus.
        if (attendu.compare(0, 2, "ok") != 0)
        {
            EXPECT_EQ(attendu, obtenu) << affectations;
            continue;
        }
        // Fatal, because after a refusal the experience is only partly filled and the comparisons
        // below would mean nothing.
        ASSERT_EQ("ok", obtenu) << affectations;
        // The whole numbers the configure step defines, such as LAPINS_MAXPETITS=100000.
        std::istringstream definitions(attendu.substr(2));
        std::string definition;
        while (std::getline(definitions, definition, ';'))
        {
            // The pieces after the first ';' may begin with a space, as the first does after "ok".
            // It has to go before the fixed offset of 7 below is right.
            if (definition.find(' ') == 0)
                definition.erase(0, 1);
            // Skips the 7 characters of "LAPINS_". In LAPINS_MAXPETITS=100000 the '=' is at 16, so
            // 16 - 7 = 9 characters are kept: MAXPETITS.
            const std::string nom = definition.substr(7, definition.find('=') - 7);
            const std::string valeur = definition.substr(definition.find('=') + 1);
            if (valeur.back() == 'f')
                continue; // floats: below, against the compiler's own literals
            // Points at the field when the name is one of the three cumulative probabilities,
            // which are doubles. It stays null for the whole numbers, which go to entier instead.
            const double* cumulee = nom == "CINQMOIS"          ? &experience.CINQMOIS
                                    : nom == "SIXMOISOUMOINS"  ? &experience.SIXMOISOUMOINS
                                    : nom == "SEPTMOISOUMOINS" ? &experience.SEPTMOISOUMOINS
                                                               : nullptr;
            if (cumulee != nullptr)
            {
                // The C library's own correctly rounded reading.
                EXPECT_EQ(bits(std::strtod(valeur.c_str(), nullptr)), bits(*cumulee)) << affectations;
                continue;
            }
            // Read as a long long, so an expected value too wide for an int shows up as a
            // difference instead of being cut to fit.
            EXPECT_EQ(std::stoll(valeur), entier(experience, nom)) << affectations;
        }
        lus++;
    }
    // Keeps the test from passing on a file that is empty or nearly so: at least six accepted
    // cases must have been checked to the end.
    EXPECT_GT(lus, 5);
}

// The reader must round the decimal text straight to the nearest float. Going through a double
// first rounds twice and can end on a neighbouring float.
TEST(Constantes, ProbabilitiesBecomeTheFloatTheCompilerMakesOfTheirText)
{
    struct Cas
    {
        const char* texte;
        float litteral;
    };
    // Each row has the same digits twice, as text and as a literal with the f suffix. The
    // 7.006...e-46 row is a hair above 2^-150, half the smallest subnormal float: rounded once it
    // gives 2^-149, but through a double the excess is lost and the tie goes to zero. 0.9999999999
    // rounds up to 1.
    const Cas cas[] = {
        {"0.1", 0.1f},
        {"0.3", 0.3f},
        {"0.25", 0.25f},
        {"1", 1.0f},
        {"0", 0.0f},
        {".5", .5f},
        {"2.5e-1", 2.5e-1f},
        {"0.333333333333333314829616256247390992939472198486328125",
         0.333333333333333314829616256247390992939472198486328125f},
        {"0.1000000000000000055511151231257827021181583404541015625",
         0.1000000000000000055511151231257827021181583404541015625f},
        // Halfway between two floats, the even one; just past it, the next.
        {"0.100000001490116119384765625", 0.100000001490116119384765625f},
        {"0.10000000894069671630859375", 0.10000000894069671630859375f},
        {"0.100000008940696716308593750000001", 0.100000008940696716308593750000001f},
        {"1e-40", 1e-40f},
        {"1.4e-45", 1.4e-45f},
        {"1.17549435e-38", 1.17549435e-38f},
        {"7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156251e-"
         "46",
         7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156251e-46f},
        {"0.9999999999", 0.9999999999f},
    };
    for (const Cas& c : cas)
    {
        experience_t e = EXPERIENCECONFIGUREE;
        ASSERT_EQ("", lireConstante(e, "PROBAPROCREATION", c.texte)) << c.texte;
        // Comparing bits allows no tolerance and also tells 0 from -0, which == would not.
        EXPECT_EQ(bits(c.litteral), bits(e.PROBAPROCREATION)) << c.texte;
    }
}

TEST(Constantes, SurvivalRatesBecomeTheirFloatsAndTheDefaultsKeepTheirBits)
{
    // The configured rates, as the table states them.
    const std::pair<float, std::uint32_t> defauts[] = {
        {DEFAUT_IMMATURE, 0x3F5C58CA},       {DEFAUT_MATURE, 0x3F7554C2},         {DEFAUT_ONZIEMEANNEE, 0x3F71A1BF},
        {DEFAUT_DOUXIEMEANNEE, 0x3F6D2E1D},  {DEFAUT_TREIZIEMEANNEE, 0x3F678FCC}, {DEFAUT_QUATORZIEMEANNEE, 0x3F5FDE44},
        {DEFAUT_QUINZIEMEANNEE, 0x3F534DB0},
    };
    for (const auto& d : defauts)
        EXPECT_EQ(d.second, bits(d.first));
    // Exact comparisons of doubles: a default that had passed through a float would fail for 0.15
    // and 0.85, though not for 0.5, which both types hold exactly.
    EXPECT_EQ(0.15, DEFAUT_CINQMOIS);
    EXPECT_EQ(0.5, DEFAUT_SIXMOISOUMOINS);
    EXPECT_EQ(0.85, DEFAUT_SEPTMOISOUMOINS);
    // And read at run time, the same bits.
    experience_t e = EXPERIENCECONFIGUREE;
    // The text of the configured rate, read at run time, must give the pattern listed for
    // DEFAUT_IMMATURE above.
    ASSERT_EQ("", lireConstante(e, "IMMATURE", "0.8607298"));
    EXPECT_EQ(0x3F5C58CAu, bits(e.IMMATURE));
    ASSERT_EQ("", lireConstante(e, "QUINZIEMEANNEE", "0.1000000000000000055511151231257827021181583404541015625"));
    EXPECT_EQ(bits(0.1000000000000000055511151231257827021181583404541015625f), bits(e.QUINZIEMEANNEE));
}

TEST(Constantes, CumulativeProbabilitiesBecomeTheDoubleTheCompilerMakesOfTheirText)
{
    struct Cas
    {
        const char* texte;
        double litteral;
    };
    // The extremes are here too: 4.94...e-324 is the smallest subnormal double, 2.225...e-308 the
    // smallest normal one, and 0.99999999999999999 lies closer to 1 than to the double below it,
    // so it reads as 1.
    const Cas cas[] = {
        {"0.15", 0.15},
        {"0.85", 0.85},
        {".5", .5},
        {"1", 1.0},
        {"0", 0.0},
        {"1e-300", 1e-300},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        // Halfway between two doubles, the even one; just past it, the next.
        {"0.1000000000000000124900090270330610871315002441406250",
         0.1000000000000000124900090270330610871315002441406250},
        {"0.10000000000000001249000902703306108713150024414062500001",
         0.10000000000000001249000902703306108713150024414062500001},
        {"0.99999999999999999", 0.99999999999999999},
    };
    for (const Cas& c : cas)
    {
        experience_t e = EXPERIENCECONFIGUREE;
        // With the two lower probabilities at zero, the three never decrease whatever the row
        // gives SEPTMOISOUMOINS, even "0".
        e.CINQMOIS = e.SIXMOISOUMOINS = 0.0;
        ASSERT_EQ("", lireConstante(e, "SEPTMOISOUMOINS", c.texte)) << c.texte;
        EXPECT_EQ(bits(c.litteral), bits(e.SEPTMOISOUMOINS)) << c.texte;
    }
}

TEST(Constantes, CumulativeProbabilitiesSetOtherwiseAreComparedByTheirValues)
{
    experience_t e = EXPERIENCECONFIGUREE;
    EXPECT_EQ("", verifierExperience(e));
    // Equal to CINQMOIS: the sequence may stay level, it only must not go down.
    e.SIXMOISOUMOINS = 0.15;
    EXPECT_EQ("", verifierExperience(e));
    // Set directly in the field, so there is no text to quote. The first message below therefore
    // spells out the exact value of the double nearest 0.1, and the second, given the text, says
    // 0.1.
    e.SIXMOISOUMOINS = 0.1;
    EXPECT_EQ("CINQMOIS = 0.15 exceeds SIXMOISOUMOINS = 0.1000000000000000055511151231257827021181583404541015625: "
              "cumulative probabilities must not decrease",
              verifierExperience(e));
    EXPECT_EQ("CINQMOIS = 0.15 exceeds SIXMOISOUMOINS = 0.1: cumulative probabilities must not decrease",
              verifierExperience(e, {{"SIXMOISOUMOINS", "0.1"}}));
}

TEST(Constantes, UnknownNames)
{
    experience_t e = EXPERIENCECONFIGUREE;
    // The name given lacks one E of the real one, close enough for a suggestion. GRAINE below is
    // close to none, so its message lists the names instead.
    EXPECT_EQ("NBRMOISEXPERIENCE is not an experiment constant: did you mean NBRMOISEXPERIENECE?",
              lireConstante(e, "NBRMOISEXPERIENCE", "120"));
    const std::string loin = lireConstante(e, "GRAINE", "1");
    EXPECT_EQ(0u, loin.find("GRAINE is not an experiment constant (they are NBREXECUTIONSPOURSTATISTIQUEFIABLE, "))
        << loin;
    // Empty both for a name that is already exact and for one too far from them all. The lowercase
    // "minpetit" is matched in spite of its case and its missing S.
    EXPECT_EQ("", constanteProche("MINPETITS"));
    EXPECT_EQ("", constanteProche("NBR_MOIS"));
    EXPECT_EQ("MINPETITS", constanteProche("minpetit"));
    // The order counts as well as the names, since vectors are compared element by element.
    EXPECT_EQ(
        std::vector<std::string>({"NBREXECUTIONSPOURSTATISTIQUEFIABLE", "NBRBEBESLAPINSINITIAUX", "NBRMOISEXPERIENECE",
                                  "MINPETITS", "MAXPETITS", "PROBAPROCREATION", "PROBASEXEFEMININ", "IMMATURE",
                                  "MATURE", "ONZIEMEANNEE", "DOUXIEMEANNEE", "TREIZIEMEANNEE", "QUATORZIEMEANNEE",
                                  "QUINZIEMEANNEE", "CINQMOIS", "SIXMOISOUMOINS", "SEPTMOISOUMOINS"}),
        nomsDesConstantes());
    EXPECT_EQ("SEPTMOISOUMOINS", constanteProche("septmoisoumoin"));
}

TEST(Graine, KeysInDecimalAndHexadecimal)
{
    struct Cas
    {
        const char* texte;
        std::vector<unsigned long> cle; // empty: refused
        const char* message;
    };
    // For a refused key, message is only a part to look for in the error, so some rows give the
    // whole text and others just its end. The limit is tried on both sides and in both bases:
    // 4294967295 and 0XFFFFFFFF pass, 4294967296 and 0x100000000 don't.
    const Cas cas[] = {
        {"1", {1}, ""},
        {"0x123,0x234,0x345,0x456", {0x123, 0x234, 0x345, 0x456}, ""},
        {"4294967295,0XFFFFFFFF,0", {4294967295UL, 4294967295UL, 0}, ""},
        {"007", {7}, ""},
        {"4294967296", {}, "--graine '4294967296': 4294967296 is more than 2^32 - 1"},
        {"0x100000000", {}, "--graine '0x100000000': 0x100000000 is more than 2^32 - 1"},
        {"99999999999999999999999", {}, "is more than 2^32 - 1"},
        {"", {}, "--graine '': '' is not a word in decimal or in hexadecimal after 0x"},
        {"1,,2", {}, "'' is not a word"},
        {"1,", {}, "'' is not a word"},
        {"-1", {}, "'-1' is not a word"},
        {"+1", {}, "'+1' is not a word"},
        {"0x", {}, "'0x' is not a word"},
        {"0xg", {}, "'0xg' is not a word"},
        {"12a", {}, "'12a' is not a word"},
        {" 1", {}, "' 1' is not a word"},
        {"1/2", {}, "'1/2' is not a word"},
    };
    for (const Cas& c : cas)
    {
        // A marker no row expects: a refusal must leave it in place, and an accepted key must
        // replace it, not be added after it.
        std::vector<unsigned long> cle = {99};
        const std::string erreur = lireCle(c.texte, cle);
        if (c.cle.empty())
        {
            EXPECT_NE(std::string::npos, erreur.find(c.message)) << c.texte << ": " << erreur;
            EXPECT_EQ(std::vector<unsigned long>({99}), cle) << c.texte;
        }
        else
        {
            EXPECT_EQ("", erreur) << c.texte;
            EXPECT_EQ(c.cle, cle) << c.texte;
        }
    }
    // From one word to 624.
    std::string longue = "1";
    // Builds "1,2,...,624", the longest key accepted. One word more, below, is refused with both
    // counts in the message.
    for (int i = 2; i <= 624; i++)
        longue += "," + std::to_string(i);
    std::vector<unsigned long> cle;
    EXPECT_EQ("", lireCle(longue, cle));
    EXPECT_EQ(624u, cle.size());
    EXPECT_EQ("--graine: 625 words, at most 624", lireCle(longue + ",625", cle));
}
} // namespace

// One spelling a value, which reads back as the same number: 0180 and 180,
// .50 and 5e-1 are one point of a sweep.
TEST(Constantes, EveryValueTakenHasOneSpellingOfTheSameValue)
{
    // Leading zeros go, but "000" keeps one digit. "0000100000" is the largest value allowed,
    // 100000, so the limit bears on the number and not on the length of its text.
    const std::pair<const char*, const char*> entiers[] = {{"0180", "180"}, {"000", "0"}, {"0000100000", "100000"}};
    for (const auto& c : entiers)
        EXPECT_EQ(c.second, texteCanonique("MAXPETITS", c.first));
    // The single spelling has no exponent, no trailing zeros and a digit before the point:
    // 000.0010e3 is 0.001 x 1000, so "1". A zero is "0" whatever its exponent, even one too large
    // for an int.
    const std::pair<const char*, const char*> probabilites[] = {
        {".5", "0.5"},
        {"0.50", "0.5"},
        {"5e-1", "0.5"},
        {"1.000", "1"},
        {"000.0010e3", "1"},
        {"0e-400", "0"},
        {"0.0000e99999999999", "0"},
        {"0.000", "0"},
        {"2.5E-3", "0.0025"},
        {"1e-45", "0.000000000000000000000000000000000000000000001"},
        {"0.8607298", "0.8607298"},
        {"12.5e-2", "0.125"},
    };
    for (const auto& c : probabilites)
    {
        // The spelling must not depend on the type of the constant: PROBAPROCREATION is a float,
        // CINQMOIS a double.
        EXPECT_EQ(c.second, texteCanonique("PROBAPROCREATION", c.first)) << c.first;
        EXPECT_EQ(c.second, texteCanonique("CINQMOIS", c.first)) << c.first;
        // The same float and the same double as the text given.
        float a = 0, b = 0;
        double x = 0, y = 0;
        // Both texts are read into both types, so a spelling that dropped a digit needed only by
        // the double would still be caught.
        ASSERT_TRUE(decimalVersFloat(c.first, a) && decimalVersFloat(c.second, b)) << c.first;
        ASSERT_TRUE(decimalVersDouble(c.first, x) && decimalVersDouble(c.second, y)) << c.first;
        EXPECT_EQ(bits(a), bits(b)) << c.first;
        EXPECT_EQ(bits(x), bits(y)) << c.first;
    }
}

TEST(Constantes, AKeyHasOneSpellingTheDefaultOneItsOwn)
{
    // Words are written in decimal, and 00016 is 16, not octal. The default key alone keeps its
    // hexadecimal form, however it was typed: 291,564,837,1110 are 0x123,0x234,0x345,0x456. Its
    // first three words by themselves are another key and stay decimal.
    const std::pair<const char*, const char*> cas[] = {
        {"1", "1"},
        {"0x10,16,00016,0X10", "16,16,16,16"},
        {"291,564,837,1110", "0x123,0x234,0x345,0x456"},
        {"0x123,0x234,0x345,0x456", "0x123,0x234,0x345,0x456"},
        {"291,564,837", "291,564,837"},
        {"4294967295,0xffffffff", "4294967295,4294967295"},
    };
    for (const auto& c : cas)
    {
        std::vector<unsigned long> cle;
        ASSERT_EQ("", lireCle(c.first, cle)) << c.first;
        EXPECT_EQ(c.second, texteCle(cle)) << c.first;
    }
    EXPECT_EQ(texteCleParDefaut(), "0x123,0x234,0x345,0x456");
}

// lapins-experience --verifier's line for a point: the words in their one
// spelling, or the refusal a run of the same arguments gives.
TEST(Constantes, AVerdictAPoint)
{
    // Constants come before the key in the answer, even when the key was given first. "refused" is
    // for a word wrong in itself, "refused together" for values that are each valid but conflict.
    // MINPETITS=7 MAXPETITS=800000 gets the first kind, as 800000 is already over the limit of
    // 100000.
    const std::pair<const char*, const char*> cas[] = {
        {"", "ok"},
        {"  NBRMOISEXPERIENECE=0180\tPROBAPROCREATION=.50 ", "ok NBRMOISEXPERIENECE=180 PROBAPROCREATION=0.5"},
        {"--graine 0x10,291 MINPETITS=2", "ok MINPETITS=2 --graine=16,291"},
        {"--graine=291,564,837,1110", "ok --graine=0x123,0x234,0x345,0x456"},
        {"NBRMOISEXPERIENCE=120",
         "refused: NBRMOISEXPERIENCE is not an experiment constant: did you mean NBRMOISEXPERIENECE?"},
        {"MINPETITS=7", "refused together: MINPETITS = 7 exceeds MAXPETITS = 6"},
        {"MINPETITS=7 MAXPETITS=8", "ok MINPETITS=7 MAXPETITS=8"},
        {"MINPETITS=7 MAXPETITS=800000", "refused: MAXPETITS = 800000: too large, at most 100000"},
        {"CINQMOIS=0.6",
         "refused together: CINQMOIS = 0.6 exceeds SIXMOISOUMOINS = 0.5: cumulative probabilities must not "
         "decrease"},
        {"MINPETITS=1 MINPETITS=2", "refused: MINPETITS is given twice"},
        {"--graine 1 --graine=2", "refused: --graine is given twice"},
        {"--graine 4294967296", "refused: --graine '4294967296': 4294967296 is more than 2^32 - 1"},
        {"--graine", "refused: --graine needs a value (see --help)"},
        {"--sortie mois", "refused: unknown option --sortie in a point (CONSTANTE=valeur and --graine only)"},
        {"mois", "refused: unexpected argument 'mois': expected CONSTANTE=valeur or an option (see --help)"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(c.second, verdictDuPoint(c.first)) << c.first;
}
