/*
 * Reads the experiment's constants from text, checks them, and writes them and the generator's key
 * back as text. One table, CONSTANTES, is expanded from parametres.def and drives it all: lookups
 * by name, reading, listing and the check of order. A text is judged on its decimal digits before
 * it is converted, so that neither overflow nor rounding can hide a bad value. Functions that can
 * refuse return a message, empty when all is well. lireConstante judges each constant alone, so
 * verifierExperience has to run once they are all set, to catch those that contradict each other.
 */
#include "parametres.h"

#include "decimal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{
// One row of the table. Exactly one of the three member pointers is non-null, and it tells both
// the constant's type and the field of experience_t to read or write; code here branches on it.
// Probabilities leave minimum and maximum empty, their range being [0, 1].
struct Constante
{
    const char* nom;
    const char* minimum; // whole numbers only, in plain decimal
    const char* maximum;
    int experience_t::*entier;    // a whole number, or null
    float experience_t::*reel;    // a probability in single precision, or null
    double experience_t::*cumule; // a cumulative probability in double precision, or null
    const char* defaut;           // the table's text
    const char* configure;        // this build's text, as the configure step gave it, or DEFAUT_ and the name
    const char* libelle;
    const char* unite;
    const char* sens;
};

// Two levels are needed: LAPINS_TEXTE alone would give the macro's name, while going through
// LAPINS_TEXTE_DE expands LAPINS_ and the name first, then quotes the result. The default is
// quoted directly with #, hence exactly as the table spells it.
#define LAPINS_TEXTE(x) #x
#define LAPINS_TEXTE_DE(x) LAPINS_TEXTE(x)
const Constante CONSTANTES[] = {
#define LAPINS_ENTIER(nom, defaut, minimum, maximum, libelle, unite, sens)                                             \
    {#nom,    #minimum, #maximum, &experience_t::nom, nullptr, nullptr, #defaut, LAPINS_TEXTE_DE(LAPINS_##nom),        \
     libelle, unite,    sens},
#define LAPINS_PROBABILITE(nom, defaut, libelle, unite, sens)                                                          \
    {#nom, "", "", nullptr, &experience_t::nom, nullptr, #defaut, LAPINS_TEXTE_DE(LAPINS_##nom), libelle, unite, sens},
#define LAPINS_CUMULEE(nom, defaut, libelle, unite, sens)                                                              \
    {#nom, "", "", nullptr, nullptr, &experience_t::nom, #defaut, LAPINS_TEXTE_DE(LAPINS_##nom), libelle, unite, sens},
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
#undef LAPINS_CUMULEE
};
#undef LAPINS_TEXTE_DE
#undef LAPINS_TEXTE

// The row of that exact name, case included, or null. The pointer is into the static table, so it
// stays valid and nobody frees it.
const Constante* constante(const std::string& nom)
{
    for (const Constante& c : CONSTANTES)
        if (nom == c.nom)
            return &c;
    return nullptr;
}

// True when texte[debut, fin) is one or more digits; an empty range is false, which is how an
// empty value gets refused. The cast matters: isdigit is undefined on a negative char.
bool chiffres(const std::string& texte, std::size_t debut, std::size_t fin)
{
    if (debut >= fin)
        return false;
    for (std::size_t i = debut; i < fin; i++)
        if (!std::isdigit(static_cast<unsigned char>(texte[i])))
            return false;
    return true;
}

// Digits without their leading zeros, "0" for none.
std::string sansZerosDeTete(const std::string& texte)
{
    const std::size_t premier = texte.find_first_not_of('0');
    return premier == std::string::npos ? "0" : texte.substr(premier);
}

// -1, 0 or 1 as the whole number a (plain digits, no leading zeros) is less
// than, equal to or greater than b.
int comparerEntiers(const std::string& a, const std::string& b)
{
    // Without leading zeros the longer number is the greater, and at equal length the order of the
    // characters is that of the numbers: "99" is below "100" by length, where comparing text alone
    // would say the opposite.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : (a == b ? 0 : 1);
}

// A decimal number as a C++ literal can write it (decimal.h's form).
bool formeDecimale(const std::string& t)
{
    std::string chiffres;
    long puissance = 0;
    return lireDecimal(t, chiffres, puissance);
}

// The exact value of a decimal number of that form, as 0.chiffres x
// 10^exposant, chiffres without leading or trailing zeros (empty for 0).
void valeurDecimale(const std::string& t, std::string& chiffresSignificatifs, long& exposant)
{
    // With the digits as a whole number times 10^puissance, moving the point before the first
    // digit adds their count: 0.25 is 25 x 10^-2, so the exponent is -2 + 2 = 0; 1 is 0.1 x 10^1,
    // so it is 1. The result of lireDecimal is ignored: callers must pass a text already of that
    // form.
    long puissance = 0;
    lireDecimal(t, chiffresSignificatifs, puissance);
    exposant = puissance + static_cast<long>(chiffresSignificatifs.size());
}

// 2^-150, half the smallest single-precision value: a decimal number up to it
// becomes 0 as a float (round to nearest, ties to even).
const char* const MOITIEPLUSPETITFLOAT =
    "700649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625";
constexpr long EXPOSANTMOITIEPLUSPETITFLOAT = -45;
// 2^-1075, half the smallest double, likewise: the 752 digits of 5^1075.
const char* const MOITIEPLUSPETITDOUBLE =
    "2470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961"
    "8989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435"
    "9318028499365361525003193704576782492193656236698636584807570015857692699037063119282795585513329278"
    "3433840935197801553124659726357957462276646527282722005637400648549997709659947045402082816622623785"
    "7393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914"
    "4672918403005300575308490487653917113865916462395249126236538818796362393732804238910186723484976682"
    "3508986338858792562830275599565752445550725518931369083625477918694866799496832404970582102851318545"
    "1396213837722826145437693412532098591327667236328125";
constexpr long EXPOSANTMOITIEPLUSPETITDOUBLE = -323;

// Every conversion of a text the rules took into a number goes through one
// of these, one a type: correctly rounded, as the compiler rounds a literal,
// whatever the locale. False when the text is not read whole.
bool entierDe(const std::string& texte, int& valeur)
{
    // from_chars stops at the first character it can't use and still reports success, hence the
    // check that it reached the end.
    const std::from_chars_result r = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    return r.ec == std::errc() && r.ptr == texte.data() + texte.size();
}

// Floating-point values by the program's own exact arithmetic: not every
// standard library has floating-point from_chars.
bool flottantDe(const std::string& texte, float& valeur)
{
    return decimalVersFloat(texte, valeur);
}

bool doubleDe(const std::string& texte, double& valeur)
{
    return decimalVersDouble(texte, valeur);
}

// The two overloads of lu let the template lireProbabilite pick the conversion from the type of
// its value.
bool lu(const std::string& texte, float& valeur)
{
    return flottantDe(texte, valeur);
}

bool lu(const std::string& texte, double& valeur)
{
    return doubleDe(texte, valeur);
}

// Stores the whole number in valeur and returns "", or returns why the text is refused and leaves
// valeur alone. "007" is read as 7.
std::string lireEntier(int& valeur, const Constante& c, const std::string& texte)
{
    const std::string nom = c.nom;
    if (!chiffres(texte, 0, texte.size()))
        return nom + " = '" + texte + "': expected a non-negative whole number in plain decimal";
    const std::string v = sansZerosDeTete(texte);
    // The bounds are compared as text, before any conversion, so a number of any length gets the
    // message about its range instead of overflowing an int.
    if (comparerEntiers(v, c.maximum) > 0)
        return nom + " = " + v + ": too large, at most " + c.maximum;
    if (comparerEntiers(v, c.minimum) < 0)
        return nom + " = " + v + ": too small, at least " + c.minimum;
    if (!entierDe(v, valeur))
        return nom + " = " + v + ": not a number this program can read";
    return "";
}

// A probability, in single precision (float) or in double precision.
template <typename Reel>
std::string lireProbabilite(Reel& valeur, const Constante& c, const std::string& texte)
{
    // Only the type tells which of the two thresholds below applies, and which precision the
    // message names.
    const bool simple = sizeof(Reel) == sizeof(float);
    const std::string nom = c.nom;
    if (!formeDecimale(texte))
        return nom + " = '" + texte + "': expected a probability written as a decimal number, such as 0.25";
    std::string significatifs;
    long exposant = 0;
    valeurDecimale(texte, significatifs, exposant);
    // On the exact digits, so that a number barely above 1 is refused even if it would round to 1.
    // Exponent 1 means a value from 1 up to but not including 10, and only the digits "1" make it
    // 1 itself: 1.5 gives "15" with exponent 1 and is refused, 10 gives "1" with exponent 2 and is
    // refused too.
    if (!significatifs.empty() && (exposant > 1 || (exposant == 1 && significatifs != "1")))
        return nom + " = " + texte + ": a probability must lie in [0, 1]";
    const long exposantMoitie = simple ? EXPOSANTMOITIEPLUSPETITFLOAT : EXPOSANTMOITIEPLUSPETITDOUBLE;
    const char* const moitie = simple ? MOITIEPLUSPETITFLOAT : MOITIEPLUSPETITDOUBLE;
    // Refuses a non-zero text that would silently become 0. At equal exponents the digits compare
    // as text because both are fractions starting with a non-zero digit. The comparison includes
    // equality: exactly half the smallest value is a tie, which rounds to the even neighbour, 0.
    if (!significatifs.empty() &&
        (exposant < exposantMoitie || (exposant == exposantMoitie && significatifs <= moitie)))
        return nom + " = " + texte + ": so small that it is 0 in " + (simple ? "single" : "double") +
               " precision; write 0 for none";
    if (significatifs.empty())
    {
        valeur = 0;
        return "";
    }
    // Converted into a local, so a failed reading leaves the caller's value as it was.
    Reel v = 0;
    if (!lu(texte, v))
        return nom + " = " + texte + ": not a number this program can read";
    valeur = v;
    return "";
}

// -1, 0 or 1 as the decimal number a is less than, equal to or greater than
// b, both exactly as written.
int comparerDecimaux(const std::string& a, const std::string& b)
{
    std::string ca, cb;
    long ea = 0, eb = 0;
    valeurDecimale(a, ca, ea);
    valeurDecimale(b, cb, eb);
    // Zero has no digits and its exponent means nothing, so it is settled before exponents are
    // compared: equal to another zero, below the rest.
    if (ca.empty() || cb.empty())
        return ca.empty() == cb.empty() ? 0 : (ca.empty() ? -1 : 1);
    if (ea != eb)
        return ea < eb ? -1 : 1;
    // Equal exponents leave two fractions, for which text order is right even when lengths differ:
    // "25" is a prefix of "251", hence less, as 0.25 is less than 0.251.
    return ca < cb ? -1 : (ca == cb ? 0 : 1);
}

// Every digit of a double in [0, 1]: its exact value, as a decimal number.
std::string texteExact(double valeur)
{
    // The smallest double, 2^-1074, has 1074 decimals, so 1100 lose nothing; with the digit before
    // the point, the point and the terminator that makes 1103 characters, within the 1200.
    char texte[1200];
    std::snprintf(texte, sizeof texte, "%.1100f", valeur);
    std::string t = texte;
    // The erasure stops at the point at the latest, so the digit before it survives: 0 goes from
    // "0.000..." to "0.", then to "0".
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.')
        t.pop_back();
    return t;
}

// The text of a cumulative probability: as it was given, else as this build
// was configured with it; empty for a value set otherwise.
std::string texteDe(const experience_t& experience, const Constante& c,
                    const std::map<std::string, std::string>& textes)
{
    // Only for a row whose cumule is set. The given text comes first because it may hold digits
    // the double has lost; the configured text stands in only while the field still equals the
    // configured value.
    const auto donne = textes.find(c.nom);
    if (donne != textes.end())
        return donne->second;
    if (experience.*(c.cumule) == EXPERIENCECONFIGUREE.*(c.cumule))
        return texteConfigure(c.nom);
    return "";
}

// The fewest letters to insert, delete or replace to turn a into b: 1 from MINPETIT to MINPETITS.
// Only two rows of the usual table are kept, precedente[j] being the cost of turning the letters
// of a seen so far into the first j of b.
std::size_t distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> precedente(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        precedente[j] = j;
    for (std::size_t i = 0; i < a.size(); i++)
    {
        std::vector<std::size_t> ligne(b.size() + 1);
        ligne[0] = i + 1;
        // The cheapest of keeping or replacing a[i], deleting it, and inserting b[j]. ligne[j]
        // must already be filled, so j has to go upwards.
        for (std::size_t j = 0; j < b.size(); j++)
            ligne[j + 1] = std::min({precedente[j] + (a[i] == b[j] ? 0 : 1), precedente[j + 1] + 1, ligne[j] + 1});
        precedente = ligne;
    }
    return precedente[b.size()];
}
} // namespace

experience_t experienceConfiguree()
{
    return EXPERIENCECONFIGUREE;
}

std::vector<FicheConstante> fichesDesConstantes()
{
    std::vector<FicheConstante> fiches;
    for (const Constante& c : CONSTANTES)
    {
        // A whole number's default is printed from the configured value, a probability's is its
        // text, so that no digits are added or lost by a trip through floating point.
        const char* sorte = c.entier != nullptr ? "entier" : c.reel != nullptr ? "probabilite" : "cumulee";
        const std::string defaut =
            c.entier != nullptr ? std::to_string(EXPERIENCECONFIGUREE.*(c.entier)) : texteConfigure(c.nom);
        fiches.push_back({c.nom, sorte, defaut, c.entier != nullptr ? c.minimum : "0",
                          c.entier != nullptr ? c.maximum : "1", c.libelle, c.unite, c.sens});
    }
    return fiches;
}

std::vector<std::string> nomsDesConstantes()
{
    std::vector<std::string> noms;
    for (const Constante& c : CONSTANTES)
        noms.push_back(c.nom);
    return noms;
}

// The text this build was configured with, without a float literal's suffix: "0.25f" gives "0.25".
// When what was quoted is not a plain number, such as the name of a DEFAUT_ macro, the table's own
// default is used. Empty for an unknown name.
std::string texteConfigure(const std::string& nom)
{
    const Constante* c = constante(nom);
    if (c == nullptr)
        return "";
    std::string texte = c->configure;
    if (!texte.empty() && texte.back() == 'f')
        texte.pop_back();
    return formeDecimale(texte) ? texte : c->defaut;
}

// Sets one constant from its text; the field changes only if the text is accepted. An unknown name
// gets the nearest constant as a suggestion or, when none is close, the whole list.
std::string lireConstante(experience_t& experience, const std::string& nom, const std::string& valeur)
{
    const Constante* c = constante(nom);
    if (c == nullptr)
    {
        const std::string proche = constanteProche(nom);
        if (!proche.empty())
            return nom + " is not an experiment constant: did you mean " + proche + "?";
        std::string liste;
        for (const Constante& k : CONSTANTES)
            liste += std::string(liste.empty() ? "" : ", ") + k.nom;
        return nom + " is not an experiment constant (they are " + liste + ")";
    }
    if (c->entier != nullptr)
        return lireEntier(experience.*(c->entier), *c, valeur);
    if (c->reel != nullptr)
        return lireProbabilite(experience.*(c->reel), *c, valeur);
    return lireProbabilite(experience.*(c->cumule), *c, valeur);
}

// One spelling for each value, so that texts can be compared: "007" gives 7 and "0.250" gives
// 0.25. The text must be one lireConstante accepts, since nothing is checked here.
std::string texteCanonique(const std::string& nom, const std::string& valeur)
{
    const Constante* c = constante(nom);
    if (c != nullptr && c->entier != nullptr)
        return sansZerosDeTete(valeur);
    std::string d;
    long exposant = 0;
    valeurDecimale(valeur, d, exposant);
    if (d.empty())
        return "0";
    const long n = static_cast<long>(d.size());
    // The three places the point can fall, with d read as 0.d x 10^exposant. After the digits: "1"
    // with exponent 1 gives 1. Among them: "15" with exponent 1 gives 1.5. Before them: "25" with
    // exponent -2 gives 0.0025, two zeros being added.
    if (exposant >= n)
        return d + std::string(static_cast<std::size_t>(exposant - n), '0');
    if (exposant > 0)
        return d.substr(0, static_cast<std::size_t>(exposant)) + "." + d.substr(static_cast<std::size_t>(exposant));
    return "0." + std::string(static_cast<std::size_t>(-exposant), '0') + d;
}

std::string verifierExperience(const experience_t& experience, const std::map<std::string, std::string>& textes)
{
    if (experience.MINPETITS > experience.MAXPETITS)
        return "MINPETITS = " + std::to_string(experience.MINPETITS) +
               " exceeds MAXPETITS = " + std::to_string(experience.MAXPETITS);
    // The cumulative probabilities, as written, in the table's order.
    const Constante* precedente = nullptr;
    for (const Constante& c : CONSTANTES)
    {
        if (c.cumule == nullptr)
            continue;
        if (precedente != nullptr)
        {
            // As written where both texts are known, else as values.
            std::string avant = texteDe(experience, *precedente, textes);
            std::string texte = texteDe(experience, c, textes);
            // Texts are compared because two decimals can round to the same double:
            // 0.50000000000000000001 followed by 0.5 decreases, yet both are stored as 0.5. If
            // either text is unknown, both sides fall back to their values. Equal neighbours are
            // accepted.
            const bool decroit = avant.empty() || texte.empty()
                                     ? experience.*(precedente->cumule) > experience.*(c.cumule)
                                     : comparerDecimaux(avant, texte) > 0;
            if (decroit)
                return std::string(precedente->nom) + " = " +
                       (avant.empty() ? texteExact(experience.*(precedente->cumule)) : avant) + " exceeds " + c.nom +
                       " = " + (texte.empty() ? texteExact(experience.*(c.cumule)) : texte) +
                       ": cumulative probabilities must not decrease";
        }
        // Reached only by cumulative rows, so other constants lying between two of them in the
        // table don't break the chain.
        precedente = &c;
    }
    return "";
}

// The constants verifierExperience compares, one list a rule: kept beside it.
std::vector<std::vector<std::string>> constantesLiees()
{
    std::vector<std::string> cumulees;
    for (const Constante& c : CONSTANTES)
        if (c.cumule != nullptr)
            cumulees.push_back(c.nom);
    return {{"MINPETITS", "MAXPETITS"}, cumulees};
}

// The constant a mistyped name probably meant, at most 3 edits away, the first in the table on a
// tie. Case is ignored by comparing in capitals. Empty when nothing is that close, when the name
// is already a constant, or when it holds anything but letters.
std::string constanteProche(const std::string& nom)
{
    if (nom.empty() || constante(nom) != nullptr)
        return "";
    std::string majuscules;
    for (char lettre : nom)
    {
        if (!std::isalpha(static_cast<unsigned char>(lettre)))
            return "";
        majuscules += static_cast<char>(std::toupper(static_cast<unsigned char>(lettre)));
    }
    std::string meilleure;
    std::size_t plusProche = 4;
    for (const Constante& c : CONSTANTES)
    {
        const std::string candidate = c.nom;
        // The distance is at least the difference in length, so a gap above 3 rules a candidate
        // out without computing it.
        const std::size_t ecart = candidate.size() > majuscules.size() ? candidate.size() - majuscules.size()
                                                                       : majuscules.size() - candidate.size();
        if (ecart > 3)
            continue;
        const std::size_t d = distance(majuscules, candidate);
        if (d < plusProche)
        {
            plusProche = d;
            meilleure = candidate;
        }
    }
    return meilleure;
}

// Reads words separated by commas, each in decimal or in hexadecimal after 0x, and replaces cle
// only once the whole text is accepted. An empty text or a trailing comma yields an empty word,
// which is refused.
std::string lireCle(const std::string& texte, std::vector<unsigned long>& cle)
{
    std::vector<unsigned long> mots;
    std::size_t debut = 0;
    for (;;)
    {
        // With no comma left, find returns npos and the minimum turns it into the end of the text,
        // which marks the last word.
        const std::size_t fin = std::min(texte.find(',', debut), texte.size());
        const std::string mot = texte.substr(debut, fin - debut);
        const bool hexadecimal = mot.size() > 2 && mot[0] == '0' && (mot[1] == 'x' || mot[1] == 'X');
        const std::size_t premier = hexadecimal ? 2 : 0;
        std::uint64_t valeur = 0;
        const char* const finMot = mot.data() + mot.size();
        // from_chars does not take the 0x prefix itself, so it is skipped. A bare "0x" is too
        // short to count as hexadecimal: it is read as decimal, stops at the x and is refused.
        const std::from_chars_result r = std::from_chars(mot.data() + premier, finMot, valeur, hexadecimal ? 16 : 10);
        if (mot.size() == premier || r.ptr != finMot || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return "--graine '" + texte + "': '" + mot + "' is not a word in decimal or in hexadecimal after 0x";
        // Both tests are needed: the first catches words beyond 64 bits, the second those that fit
        // in 64 bits but not in 32.
        if (r.ec == std::errc::result_out_of_range || valeur > 0xffffffffu)
            return "--graine '" + texte + "': " + mot + " is more than 2^32 - 1";
        mots.push_back(static_cast<unsigned long>(valeur));
        if (fin == texte.size())
            break;
        debut = fin + 1;
    }
    if (mots.size() > 624)
        return "--graine: " + std::to_string(mots.size()) + " words, at most 624";
    cle = mots;
    return "";
}

// The key in a form lireCle reads back: the default key in its own hexadecimal spelling, others in
// decimal.
std::string texteCle(const std::vector<unsigned long>& cle)
{
    if (cle == std::vector<unsigned long>(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT))
        return texteCleParDefaut();
    std::string texte;
    for (const unsigned long mot : cle)
        texte += (texte.empty() ? "" : ",") + std::to_string(mot);
    return texte;
}

std::string texteCleParDefaut()
{
    std::string texte;
    for (const unsigned long mot : CLEPARDEFAUT)
    {
        // Room for a comma, 0x, the eight digits of a 32-bit word and the terminator, 12
        // characters.
        char chiffres[16];
        std::snprintf(chiffres, sizeof chiffres, "%s0x%lx", texte.empty() ? "" : ",", mot);
        texte += chiffres;
    }
    return texte;
}
