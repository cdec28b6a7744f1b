#include "decimal.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// A non-negative whole number of any size, 32-bit words, least significant
// first, without leading zero words. Exactness, not speed, is the point.
typedef std::vector<std::uint32_t> Entier;

void normaliser(Entier& a)
{
    while (!a.empty() && a.back() == 0)
        a.pop_back();
}

void multiplierAjouter(Entier& a, std::uint32_t facteur, std::uint32_t terme)
{
    std::uint64_t retenue = terme;
    for (std::uint32_t& mot : a)
    {
        const std::uint64_t produit = static_cast<std::uint64_t>(mot) * facteur + retenue;
        mot = static_cast<std::uint32_t>(produit);
        retenue = produit >> 32;
    }
    if (retenue != 0)
        a.push_back(static_cast<std::uint32_t>(retenue));
    normaliser(a);
}

std::size_t nombreDeBits(const Entier& a)
{
    if (a.empty())
        return 0;
    std::size_t bits = 32 * (a.size() - 1);
    for (std::uint32_t haut = a.back(); haut != 0; haut >>= 1)
        bits++;
    return bits;
}

Entier decaler(const Entier& a, std::size_t bits)
{
    if (a.empty())
        return a;
    Entier r(bits / 32, 0);
    const unsigned reste = bits % 32;
    std::uint32_t report = 0;
    for (std::uint32_t mot : a)
    {
        r.push_back(reste == 0 ? mot : (mot << reste) | report);
        report = reste == 0 ? 0 : mot >> (32 - reste);
    }
    r.push_back(report);
    normaliser(r);
    return r;
}

int comparer(const Entier& a, const Entier& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a - b, for a >= b.
void soustraire(Entier& a, const Entier& b)
{
    std::int64_t emprunt = 0;
    for (std::size_t i = 0; i < a.size(); i++)
    {
        std::int64_t d = static_cast<std::int64_t>(a[i]) - emprunt - (i < b.size() ? b[i] : 0);
        emprunt = d < 0 ? 1 : 0;
        a[i] = static_cast<std::uint32_t>(d + (emprunt << 32));
    }
    normaliser(a);
}

// The format's precision (bits of the significand, the leading one
// included), its smallest and largest exponents of a normal value.
struct Format
{
    int precision;
    int exposantMinimum;
    int exposantMaximum;
};

// The value chiffres x 10^puissance, correctly rounded to the format, as a
// double (exact: the format's values are all doubles).
double arrondir(const std::string& chiffres, long puissance, const Format& f)
{
    Entier numerateur;
    for (char c : chiffres)
        multiplierAjouter(numerateur, 10, static_cast<std::uint32_t>(c - '0'));
    if (numerateur.empty())
        return 0.0;
    // Far outside the format's range either way: the digits count at most
    // their number of decimal places towards the value.
    const long taille = static_cast<long>(chiffres.size()) + puissance;
    if (taille > 400)
        return HUGE_VAL;
    if (taille < -400)
        return 0.0;
    Entier denominateur = {1};
    for (long i = 0; i < (puissance < 0 ? -puissance : puissance); i++)
        multiplierAjouter(puissance < 0 ? denominateur : numerateur, 10, 0);

    // e: the binary exponent of the value, 2^e <= n/d < 2^(e+1), but not
    // below the smallest normal one, where the subnormals are.
    long e = static_cast<long>(nombreDeBits(numerateur)) - static_cast<long>(nombreDeBits(denominateur));
    const auto auMoins = [&](long exposant)
    {
        // n/d >= 2^exposant
        return exposant >= 0 ? comparer(numerateur, decaler(denominateur, static_cast<std::size_t>(exposant))) >= 0
                             : comparer(decaler(numerateur, static_cast<std::size_t>(-exposant)), denominateur) >= 0;
    };
    if (!auMoins(e))
        e--;
    if (e < f.exposantMinimum)
        e = f.exposantMinimum;
    if (e > f.exposantMaximum)
        return HUGE_VAL;

    // q = floor(n/d x 2^(precision - 1 - e)), below 2^precision, and what is left.
    const long decalage = f.precision - 1 - e;
    Entier reste = decalage > 0 ? decaler(numerateur, static_cast<std::size_t>(decalage)) : numerateur;
    const Entier diviseur = decalage < 0 ? decaler(denominateur, static_cast<std::size_t>(-decalage)) : denominateur;
    std::uint64_t q = 0;
    for (int bit = f.precision; bit >= 0; bit--)
    {
        const Entier part = decaler(diviseur, static_cast<std::size_t>(bit));
        if (comparer(reste, part) >= 0)
        {
            soustraire(reste, part);
            q |= std::uint64_t(1) << bit;
        }
    }
    // To nearest, ties to even.
    const int moitie = comparer(decaler(reste, 1), diviseur);
    if (moitie > 0 || (moitie == 0 && (q & 1) != 0))
        q++;
    if (q == std::uint64_t(1) << f.precision)
    {
        q >>= 1;
        e++;
    }
    if (e > f.exposantMaximum)
        return HUGE_VAL;
    return std::ldexp(static_cast<double>(q), static_cast<int>(e - (f.precision - 1)));
}

} // namespace

bool lireDecimal(const std::string& t, std::string& chiffres, long& puissance)
{
    std::size_t i = 0;
    std::string c;
    long apresPoint = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        c += t[i++];
    if (i < t.size() && t[i] == '.')
    {
        i++;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        {
            c += t[i++];
            apresPoint++;
        }
    }
    if (c.empty())
        return false;
    long exposant = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        i++;
        const bool negatif = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            i++;
        if (i == t.size())
            return false;
        for (; i < t.size(); i++)
        {
            if (!std::isdigit(static_cast<unsigned char>(t[i])))
                return false;
            // Beyond a billion, any exponent puts the value out of range.
            if (exposant < 100000000L)
                exposant = exposant * 10 + (t[i] - '0');
        }
        if (negatif)
            exposant = -exposant;
    }
    if (i != t.size())
        return false;
    const std::size_t premier = c.find_first_not_of('0');
    if (premier == std::string::npos)
    {
        chiffres.clear();
        puissance = 0;
        return true;
    }
    const std::size_t dernier = c.find_last_not_of('0');
    chiffres = c.substr(premier, dernier + 1 - premier);
    puissance = exposant - apresPoint + static_cast<long>(c.size() - 1 - dernier);
    return true;
}

bool decimalVersFloat(const std::string& texte, float& valeur)
{
    std::string chiffres;
    long puissance = 0;
    if (!lireDecimal(texte, chiffres, puissance))
        return false;
    valeur = static_cast<float>(arrondir(chiffres, puissance, Format{24, -126, 127}));
    return true;
}

bool decimalVersDouble(const std::string& texte, double& valeur)
{
    std::string chiffres;
    long puissance = 0;
    if (!lireDecimal(texte, chiffres, puissance))
        return false;
    valeur = arrondir(chiffres, puissance, Format{53, -1022, 1023});
    return true;
}

namespace
{
// a x 10^e, a a whole number of digits (no leading zero), read back. The C
// library's strtod rounds correctly (glibc's, musl's) and far faster than
// decimalVersDouble; a text without a point is the same in every locale.
double relire(const std::string& a, long e)
{
    return std::strtod((a + "e" + std::to_string(e)).c_str(), nullptr);
}

// The digits of the whole number a plus or minus one; empty when their
// count changes.
std::string voisin(std::string a, int sens)
{
    std::size_t i = a.size();
    while (i-- > 0)
    {
        if (sens > 0 ? a[i] != '9' : a[i] != '0')
        {
            a[i] = static_cast<char>(a[i] + sens);
            return a[0] == '0' ? "" : a;
        }
        a[i] = sens > 0 ? '0' : '9';
    }
    return "";
}
} // namespace

std::string doubleVersDecimal(double x)
{
    if (std::isnan(x))
        return "nan";
    const std::string signe = std::signbit(x) ? "-" : "";
    const double a = std::fabs(x);
    if (std::isinf(a))
        return signe + "inf";
    if (a == 0.0)
        return signe + "0";
    // The fewest significant digits that read back as a: the digits
    // correctly rounded to that many, or their neighbour on a's other side
    // (where the doubles' spacing changes, a's interval is lopsided). Any
    // text of 15 digits or fewer that reads back as a is what a correctly
    // rounded to 15 digits gives, trailing zeros aside (a normal double holds
    // 15 decimal digits whole), so the search starts there; a subnormal
    // holds fewer.
    std::string chiffres;
    long exposant = 0; // of the first digit
    for (int precision = a >= DBL_MIN ? 15 : 1; precision <= 17 && chiffres.empty(); precision++)
    {
        char texte[40];
        std::snprintf(texte, sizeof texte, "%.*e", precision - 1, a);
        std::string d = texte;
        const std::size_t e = d.find('e');
        const long premier = std::strtol(d.c_str() + e + 1, nullptr, 10);
        d = d.substr(0, e);
        if (d.size() > 1)
            d.erase(1, 1); // the point
        const long puissance = premier - (precision - 1);
        const double relu = relire(d, puissance);
        if (relu == a)
        {
            chiffres = d;
            exposant = premier;
        }
        else
        {
            const std::string v = voisin(d, relu < a ? 1 : -1);
            if (!v.empty() && relire(v, puissance) == a)
            {
                chiffres = v;
                exposant = premier;
            }
        }
    }
    chiffres.erase(chiffres.find_last_not_of('0') + 1);
    const long n = static_cast<long>(chiffres.size());

    const std::string puissance = std::to_string(exposant < 0 ? -exposant : exposant);
    const std::string scientifique = chiffres.substr(0, 1) + (n > 1 ? "." + chiffres.substr(1) : "") + "e" +
                                     (exposant < 0 ? "-" : "+") + (puissance.size() < 2 ? "0" : "") + puissance;
    std::string fixe;
    if (exposant >= n - 1)
    {
        if (a >= 9007199254740992.0)
        {
            // A whole number past 2^53: of the fixed texts of that length,
            // the closest to it is its exact value.
            char texte[320];
            std::snprintf(texte, sizeof texte, "%.0f", a);
            fixe = texte;
        }
        else
            fixe = chiffres + std::string(static_cast<std::size_t>(exposant - (n - 1)), '0');
    }
    else if (exposant >= 0)
        fixe = chiffres.substr(0, static_cast<std::size_t>(exposant + 1)) + "." +
               chiffres.substr(static_cast<std::size_t>(exposant + 1));
    else
        fixe = "0." + std::string(static_cast<std::size_t>(-exposant - 1), '0') + chiffres;
    return signe + (fixe.size() <= scientifique.size() ? fixe : scientifique);
}
