#include "parametres.h"

#include "decimal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace
{
struct Constante
{
    const char* nom;
    const char* minimum; // whole numbers only, in plain decimal
    const char* maximum;
    int experience_t::*entier; // null for a probability
    float experience_t::*reel; // null for a whole number
};

#define LAPINS_TEXTE(x) #x
const Constante CONSTANTES[] = {
#define LAPINS_ENTIER(nom, defaut, minimum, maximum)                                                                   \
    {#nom, LAPINS_TEXTE(minimum), LAPINS_TEXTE(maximum), &experience_t::nom, nullptr},
#define LAPINS_PROBABILITE(nom, defaut) {#nom, "", "", nullptr, &experience_t::nom},
#include "parametres.def"
#undef LAPINS_ENTIER
#undef LAPINS_PROBABILITE
};
#undef LAPINS_TEXTE

const Constante* constante(const std::string& nom)
{
    for (const Constante& c : CONSTANTES)
        if (nom == c.nom)
            return &c;
    return nullptr;
}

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
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : (a == b ? 0 : 1);
}

// Digits, an optional point and more digits (at least one digit in all), an
// optional exponent: a decimal number as a C++ literal can write it.
bool formeDecimale(const std::string& t)
{
    std::size_t i = 0;
    const std::size_t avant = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        i++;
    std::size_t nombreChiffres = i - avant;
    if (i < t.size() && t[i] == '.')
    {
        const std::size_t apresPoint = ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            i++;
        nombreChiffres += i - apresPoint;
    }
    if (nombreChiffres == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        i++;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            i++;
        if (!chiffres(t, i, t.size()))
            return false;
        i = t.size();
    }
    return i == t.size();
}

// The exact value of a decimal number of that form, as 0.chiffres x
// 10^exposant, chiffres without leading or trailing zeros (empty for 0).
// Exponents of more than six digits are clamped: such a number is far
// outside [2^-150, 1] either way.
void valeurDecimale(const std::string& t, std::string& chiffresSignificatifs, long& exposant)
{
    const std::size_t e = t.find_first_of("eE");
    const std::string mantisse = t.substr(0, e);
    exposant = 0;
    if (e != std::string::npos)
    {
        std::size_t i = e + 1;
        const bool negatif = t[i] == '-';
        if (t[i] == '+' || t[i] == '-')
            i++;
        const std::string valeur = sansZerosDeTete(t.substr(i));
        exposant = valeur.size() > 6 ? 1000000 : std::stol(valeur);
        if (negatif)
            exposant = -exposant;
    }
    const std::size_t point = mantisse.find('.');
    const std::string entiere = mantisse.substr(0, point);
    std::string c = entiere + (point == std::string::npos ? "" : mantisse.substr(point + 1));
    const std::size_t premier = c.find_first_not_of('0');
    const std::size_t zeros = premier == std::string::npos ? c.size() : premier;
    c = c.substr(zeros);
    c = c.substr(0, c.find_last_not_of('0') + 1);
    exposant += static_cast<long>(entiere.size()) - static_cast<long>(zeros);
    chiffresSignificatifs = c;
}

// 2^-150, half the smallest single-precision value: a decimal number up to it
// becomes 0 as a float (round to nearest, ties to even).
const char* const MOITIEPLUSPETITFLOAT =
    "700649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625";
constexpr long EXPOSANTMOITIEPLUSPETITFLOAT = -45;

std::string lireEntier(int& valeur, const Constante& c, const std::string& texte)
{
    const std::string nom = c.nom;
    if (!chiffres(texte, 0, texte.size()))
        return nom + " = '" + texte + "': expected a non-negative whole number in plain decimal";
    const std::string v = sansZerosDeTete(texte);
    if (comparerEntiers(v, c.maximum) > 0)
        return nom + " = " + v + ": too large, at most " + c.maximum;
    if (comparerEntiers(v, c.minimum) < 0)
        return nom + " = " + v + ": too small, at least " + c.minimum;
    valeur = std::stoi(v);
    return "";
}

std::string lireProbabilite(float& valeur, const Constante& c, const std::string& texte)
{
    const std::string nom = c.nom;
    if (!formeDecimale(texte))
        return nom + " = '" + texte + "': expected a probability written as a decimal number, such as 0.25";
    std::string significatifs;
    long exposant = 0;
    valeurDecimale(texte, significatifs, exposant);
    if (!significatifs.empty() && (exposant > 1 || (exposant == 1 && significatifs != "1")))
        return nom + " = " + texte + ": a probability must lie in [0, 1]";
    if (!significatifs.empty() && (exposant < EXPOSANTMOITIEPLUSPETITFLOAT ||
                                   (exposant == EXPOSANTMOITIEPLUSPETITFLOAT && significatifs <= MOITIEPLUSPETITFLOAT)))
        return nom + " = " + texte + ": so small that it is 0 in single precision; write 0 for none";
    if (significatifs.empty())
    {
        valeur = 0.0f;
        return "";
    }
    // Correctly rounded, as the compiler rounds a float literal, whatever the
    // locale.
    float lu = 0.0f;
    if (!decimalVersFloat(texte, lu))
        return nom + " = " + texte + ": not a number this program can read";
    valeur = lu;
    return "";
}

std::size_t distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> precedente(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        precedente[j] = j;
    for (std::size_t i = 0; i < a.size(); i++)
    {
        std::vector<std::size_t> ligne(b.size() + 1);
        ligne[0] = i + 1;
        for (std::size_t j = 0; j < b.size(); j++)
            ligne[j + 1] = std::min({precedente[j] + (a[i] == b[j] ? 0 : 1), precedente[j + 1] + 1, ligne[j] + 1});
        precedente = ligne;
    }
    return precedente[b.size()];
}
} // namespace

std::vector<std::string> nomsDesConstantes()
{
    std::vector<std::string> noms;
    for (const Constante& c : CONSTANTES)
        noms.push_back(c.nom);
    return noms;
}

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
    return lireProbabilite(experience.*(c->reel), *c, valeur);
}

std::string verifierExperience(const experience_t& experience)
{
    if (experience.MINPETITS > experience.MAXPETITS)
        return "MINPETITS = " + std::to_string(experience.MINPETITS) +
               " exceeds MAXPETITS = " + std::to_string(experience.MAXPETITS);
    return "";
}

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

std::string lireCle(const std::string& texte, std::vector<unsigned long>& cle)
{
    std::vector<unsigned long> mots;
    std::size_t debut = 0;
    for (;;)
    {
        const std::size_t fin = std::min(texte.find(',', debut), texte.size());
        const std::string mot = texte.substr(debut, fin - debut);
        const bool hexadecimal = mot.size() > 2 && mot[0] == '0' && (mot[1] == 'x' || mot[1] == 'X');
        const std::size_t premier = hexadecimal ? 2 : 0;
        std::uint64_t valeur = 0;
        const char* const finMot = mot.data() + mot.size();
        const std::from_chars_result r = std::from_chars(mot.data() + premier, finMot, valeur, hexadecimal ? 16 : 10);
        if (mot.size() == premier || r.ptr != finMot || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return "--graine '" + texte + "': '" + mot + "' is not a word in decimal or in hexadecimal after 0x";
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
