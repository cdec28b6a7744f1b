// Decimal texts to float and double: the values the compiler makes of the
// same texts as literals, and those of the C library's strtod and strtof,
// correctly rounded too, for many texts drawn at random.
#include "decimal.h"

#include "bits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace
{
// Each text beside the compiler's float and double literals of it.
#define CAS(texte)                                                                                                     \
    {                                                                                                                  \
#texte, true, texte##f, texte                                                                                  \
    }
// Out of the range of floats: only the double is a literal.
#define CAS_DOUBLE(texte)                                                                                              \
    {                                                                                                                  \
#texte, false, 0.0f, texte                                                                                     \
    }

// One row of the literal table: a text and what the compiler makes of it. The value in simple
// counts only when avecFloat is true; otherwise it is a filler 0.0f that must not be compared.
struct Cas
{
    const char* texte;
    // When false, the text is still read as a float and must be accepted; just the resulting value
    // goes unchecked.
    bool avecFloat;
    float simple;
    double double_;
};

// The macros turn the source token itself into the text, so 000.0010e3 keeps its zeros. The first
// rows are written by hand because 0f and 1f are not valid literals and 007 would be octal. For
// the ties, 16777217 lies between the floats 16777216 and 16777218 and goes to the first, whose
// last bit is even, while 16777219 goes up to 16777220.
const Cas CAS_LITTERAUX[] = {
    {"0", true, 0.0f, 0.0},
    {"1", true, 1.0f, 1.0},
    {"007", true, 7.0f, 7.0},
    CAS(0.),
    CAS(0.0),
    CAS(0e-400),
    CAS(1.),
    CAS(1.),
    CAS(.5),
    CAS(0.1),
    CAS(0.25),
    CAS(0.3),
    CAS(2.5e-1),
    CAS(000.0010e3),
    CAS(0.9999999999),
    CAS(0.99999997),
    CAS(123456789.),
    CAS(16777217.),         // halfway between two floats: the even one
    CAS(16777219.),         // halfway: the even one, above
    CAS(9007199254740993.), // halfway between two doubles
    CAS(9007199254740995.),
    CAS(0.100000001490116119384765625), // a float exactly
    CAS(0.10000000894069671630859375),  // halfway between two floats
    CAS(0.100000008940696716308593750000001),
    CAS(0.1000000000000000055511151231257827021181583404541015625), // a double exactly
    CAS(0.1000000000000000124900090270330610871315002441406250),    // halfway between two doubles
    CAS(0.10000000000000001249000902703306108713150024414062500000001),
    CAS(0.333333333333333314829616256247390992939472198486328125),
    CAS(1e-40),
    CAS(1.4e-45),
    CAS(7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156251e-46),
    CAS(1.17549435e-38),
    CAS(1.1754942807573643e-38), // the largest subnormal float, near
    CAS(3.4028234663852886e38),  // the largest float
    CAS(3.4028235677973366e38),  // just below halfway past it
    CAS_DOUBLE(2.2250738585072014e-308),
    CAS_DOUBLE(2.2250738585072011e-308),
    CAS_DOUBLE(4.9406564584124654e-324),
    CAS_DOUBLE(2.4703282292062328e-324),           // just past half the smallest subnormal double
    {"2.4703282292062327e-324", false, 0.0f, 0.0}, // just below it: 0
    CAS_DOUBLE(1.7976931348623157e308),
    CAS_DOUBLE(1.7976931348623158e308),
    CAS(123.456e-2),
    CAS(1E5),
    CAS(1e+5),
    CAS(2.718281828459045235360287471352662497757247093699959574966967627724076630353547594571382178525166427427466391932003059921817413596629043572900334295260595630738132328627943490763233829880753195251019011573834187930702154089149934884167509244761460668082264800168477411853742345442437107539077744992069551702761838606261331384583000752044933826560297606737113200709328709127443747047230696977209310141692836819025515108657463772111252389784425056953696770785449969967946864454905987931636889230098793127736178215424999229576351482208269895193668033182528869398496465105820939239829488793320362509443117301238197068416140397019837679320683282376464804295311802328782509819455815301756717361332069811250996181881593041690351598888519345807273866738589422879228499892086805825749279610484198444363463244968487560233624827041978623209002160990235304369941849146314093431738143640546253152096183690888707016768396424378140592714563549061303107208510383750510115747704171898610687396965521267154688957035035402123407849819334321068170121005627880235193033224745015853904730419957777093503660416997329725088687696640355570716226844716256079882651787134195124665201030592123667719432527867539855894489697096409754591856956380236370162112047742722836489613422516445078182442352948636372141740238893441247963574370263755294448337),
};

// Reads every text as both types and compares bits with the literals, so a wrong last bit or a -0
// in place of 0 fails.
TEST(Decimal, TheCompilersLiterals)
{
    for (const Cas& c : CAS_LITTERAUX)
    {
        // No row expects -1, so a reader that returned true without writing its result would show
        // up in the comparison of bits.
        float f = -1.0f;
        double d = -1.0;
        // A refused text ends the test here, since there would be no value to compare; a wrong
        // value below is reported and the loop goes on.
        ASSERT_TRUE(decimalVersFloat(c.texte, f)) << c.texte;
        ASSERT_TRUE(decimalVersDouble(c.texte, d)) << c.texte;
        if (c.avecFloat)
        {
            EXPECT_EQ(bits(c.simple), bits(f)) << c.texte;
        }
        EXPECT_EQ(bits(c.double_), bits(d)) << c.texte;
    }
}

// Too large or too small is not a refusal: the reader returns true and gives infinity or +0. The
// two types are judged separately, so 1e39 is infinite as a float and finite as a double.
TEST(Decimal, OutOfRange)
{
    // The huge exponents check that the power of ten neither wraps nor turns a zero into something
    // else: 0.0000e99999999999 stays 0. In the last row the leading zeros must not count towards
    // the size of the number, which is 1e-1. The row ending in 367e38 is one last digit above the
    // largest finite case of the literal table, and that digit is what tips the float to infinity.
    const struct
    {
        const char* texte;
        float simple;
        double double_;
    } cas[] = {
        {"1e39", HUGE_VALF, 1e39},
        {"3.4028235677973367e38", HUGE_VALF, 3.4028235677973367e38}, // past halfway to 2^128
        {"1e309", HUGE_VALF, HUGE_VAL},
        {"1e999999999999", HUGE_VALF, HUGE_VAL},
        {"0.0000e99999999999", 0.0f, 0.0},
        {"1e-46", 0.0f, 1e-46},
        {"1e-400", 0.0f, 0.0},
        {"1e-999999999999", 0.0f, 0.0},
        {"00000000000000000000000000000000000000000000000000000000000000000001e-1", 0.1f, 0.1},
    };
    for (const auto& c : cas)
    {
        float f = -1.0f;
        double d = -1.0;
        ASSERT_TRUE(decimalVersFloat(c.texte, f)) << c.texte;
        ASSERT_TRUE(decimalVersDouble(c.texte, d)) << c.texte;
        EXPECT_EQ(bits(c.simple), bits(f)) << c.texte;
        EXPECT_EQ(bits(c.double_), bits(d)) << c.texte;
    }
}

// The accepted form has at least one digit, at most one point, and an exponent that, if begun, has
// digits of its own. A sign is allowed in the exponent but not in front, and nothing may precede
// or follow the number, so "1 " and "1.5f" are refused as a whole instead of being read up to the
// odd character.
TEST(Decimal, OtherTextsAreRefused)
{
    for (const char* texte : {"", ".", "e5", ".e5", "1e", "1e+", "-1", "+1", " 1", "1 ", "0x1p-2", "nan", "inf", "1.5f",
                              "1,5", "1e5.5", "1..2", "1e--5"})
    {
        // These starting values must survive the call: a refusal leaves the caller's variables as
        // they were.
        float f = -1.0f;
        double d = -1.0;
        EXPECT_FALSE(decimalVersFloat(texte, f)) << texte;
        EXPECT_FALSE(decimalVersDouble(texte, d)) << texte;
        EXPECT_EQ(-1.0f, f) << texte;
        EXPECT_EQ(-1.0, d) << texte;
        // The same promise for lireDecimal, which has two outputs; neither may be changed when the
        // text is refused.
        std::string chiffres = "inchange";
        long puissance = -7;
        EXPECT_FALSE(lireDecimal(texte, chiffres, puissance)) << texte;
        EXPECT_EQ("inchange", chiffres) << texte;
        EXPECT_EQ(-7, puissance) << texte;
    }
}

// The digits of a decimal number and its power of ten, worked out by hand.
TEST(Decimal, TheSignificantDigitsAndTheirPowerOfTen)
{
    // The number is chiffres read as a whole number, times ten to the power puissance. Inside this
    // test the name hides the Cas of the literal table.
    struct Cas
    {
        const char* texte;
        const char* chiffres;
        long puissance;
    };
    // Zeros at either end are dropped and the power makes up for them: 1200 is 12 times 10^2, and
    // 1.2e+5 is 12 times 10^4. Zeros between digits stay, as in 10.01. Zero has one form, no
    // digits and power 0, whatever exponent was written.
    const Cas cas[] = {
        {"0.25", "25", -2},   {"000.0010e3", "1", 0}, {".5", "5", -1},      {"1200", "12", 2}, {"1.2e+5", "12", 4},
        {"2.5E-1", "25", -2}, {"0", "", 0},           {"0.000e-99", "", 0}, {"007", "7", 0},   {"10.01", "1001", -2},
    };
    for (const Cas& c : cas)
    {
        std::string chiffres;
        long puissance = 0;
        ASSERT_TRUE(lireDecimal(c.texte, chiffres, puissance)) << c.texte;
        EXPECT_EQ(c.chiffres, chiffres) << c.texte;
        EXPECT_EQ(c.puissance, puissance) << c.texte;
    }
}

// The C library's strtof and strtod round correctly too: texts drawn at
// random, many near halfway points (a float's or a double's digits printed
// in full, then nudged), of every size and up to 60 digits.
TEST(Decimal, TheCLibrarysReadingOfRandomTexts)
{
    // The seed is fixed and the standard fixes this engine's sequence, so a failing text comes
    // back on the next run. Drawing with a plain remainder keeps that true across libraries, which
    // a standard distribution would not.
    std::mt19937_64 generateur(20261224);
    // A whole number from a to b, both included; a must not exceed b, or the remainder could be
    // taken by 0.
    const auto entre = [&](long a, long b)
    { return a + static_cast<long>(generateur() % static_cast<std::uint64_t>(b - a + 1)); };
    // Even turns make texts near halfway points, multiples of 4 for doubles and the others for
    // floats; odd turns make random digits.
    for (int i = 0; i < 20000; i++)
    {
        std::string texte;
        if (i % 2 == 0)
        {
            // Halfway between two neighbours, exactly (a long double holds
            // it, a double the midpoint of two floats), then a hair either side.
            char tampon[1200];
            if (i % 4 == 0)
            {
                // The mask clears the sign and the lowest exponent bit. The exponent can then
                // never be all ones, so x is finite and not negative.
                const double x = doubleDesBits(generateur() & 0x7fefffffffffffffULL);
                const double y = std::nextafter(x, HUGE_VAL);
                // This happens for the largest double alone, which has no finite neighbour above.
                if (std::isinf(y))
                    continue;
                // The midpoint of two doubles has fewer than 800 significant digits, so the text
                // is exact and not itself rounded. Adding in long double also keeps the sum of two
                // large values from overflowing.
                std::snprintf(tampon, sizeof tampon, "%.800Le", (static_cast<long double>(x) + y) / 2);
            }
            else
            {
                // The same mask for a float: no sign, and an exponent that cannot be all ones.
                const float x = flottantDesBits(static_cast<std::uint32_t>(generateur()) & 0x7f7fffffU);
                const float y = std::nextafter(x, HUGE_VALF);
                if (std::isinf(y))
                    continue;
                std::snprintf(tampon, sizeof tampon, "%.800e", (static_cast<double>(x) + y) / 2);
            }
            texte = tampon;
            // Drops the zeros that end the mantissa and keeps the exponent: 1.500e+03 becomes
            // 1.5e+03. The search starts just before the e, so the exponent's own zeros are not
            // touched.
            texte =
                texte.substr(0, texte.find_last_not_of('0', texte.find('e') - 1) + 1) + texte.substr(texte.find('e'));
            if (texte[1] == 'e')
                texte.insert(1, ".0");
            // A mantissa such as 1.000 has been cut down to "1."; this gives it a digit after the
            // point again.
            if (texte[texte.find('e') - 1] == '.')
                texte.insert(texte.find('e'), "0");
            // With i % 6 equal to 0 the text stays exactly halfway, 2 adds a digit and lands just
            // above, and 4 cuts the mantissa to 40 characters, which lands below if digits were
            // lost. Over 12 turns, floats and doubles each get the three forms.
            if (i % 6 == 2)
                texte.insert(texte.find('e'), "1");
            else if (i % 6 == 4)
                texte = texte.substr(0, std::min<std::size_t>(texte.find('e'), 40)) + texte.substr(texte.find('e'));
        }
        else
        {
            // One to 60 digits, with the point anywhere from before the first to after the last,
            // so forms like .123 and 123. are drawn too.
            const long n = entre(1, 60);
            for (long k = 0; k < n; k++)
                texte += static_cast<char>('0' + entre(0, 9));
            texte.insert(static_cast<std::size_t>(entre(0, n)), ".");
            if (texte == ".")
                texte = "0";
            // The exponents reach beyond both ends of the range of doubles, so infinities and
            // zeros are compared with the C library's as well.
            texte += "e" + std::to_string(entre(-360, 330));
        }
        float f = -1.0f;
        double d = -1.0;
        ASSERT_TRUE(decimalVersFloat(texte, f)) << texte;
        ASSERT_TRUE(decimalVersDouble(texte, d)) << texte;
        // The float is compared with strtof and not with a narrowed strtod, which would round
        // twice. Both C functions expect the current locale's decimal point, here that of the "C"
        // locale a program starts in.
        ASSERT_EQ(bits(std::strtof(texte.c_str(), nullptr)), bits(f)) << texte;
        ASSERT_EQ(bits(std::strtod(texte.c_str(), nullptr)), bits(d)) << texte;
    }
}

// Doubles written back: std::to_chars's text, for chosen values and for
// doubles drawn at random, of every exponent, and whole numbers.
TEST(Decimal, DoublesWrittenAsToCharsWritesThem)
{
    // The text of to_chars is not null-terminated, so the string is built up to r.ptr. Without a
    // format or precision it is the shortest text that reads back as x, far below 400 characters.
    const auto attendu = [](double x)
    {
        char texte[400];
        const std::to_chars_result r = std::to_chars(texte, texte + sizeof texte, x);
        return std::string(texte, r.ptr);
    };
    // Both signs of zero and infinity, the ends of the range, and sizes around the change of
    // notation: to_chars takes the shorter of the plain and exponent forms, so 123456 stays as it
    // is while 1e15 becomes 1e+15.
    const double choisis[] = {0.0,
                              -0.0,
                              1.0,
                              -1.5,
                              0.1,
                              0.3,
                              1e-4,
                              1e-5,
                              123456.0,
                              1e15,
                              1e16,
                              1e21,
                              1e22,
                              1e23,
                              9007199254740993.0,
                              123456789012345678848.0,
                              5e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              0.34721741812762463,
                              1.0162653035487348e-06,
                              312.8085136616246,
                              std::ldexp(1.0, 100),
                              std::ldexp(1.0, -100),
                              std::ldexp(1.0, 1000),
                              HUGE_VAL,
                              -HUGE_VAL};
    for (double x : choisis)
        EXPECT_EQ(attendu(x), doubleVersDecimal(x)) << x;
    // NaN is checked against a fixed text because to_chars may add a sign or more to some NaNs;
    // the random loop skips them for the same reason.
    EXPECT_EQ("nan", doubleVersDecimal(std::nan("")));
    std::mt19937_64 generateur(424242);
    for (int i = 0; i < 100000; i++)
    {
        std::uint64_t b = generateur();
        // Raw bits rarely give everyday sizes. Every third draw keeps its sign and mantissa but
        // gets an exponent field from 993 to 1072, which means magnitudes from 2^-30 to just under
        // 2^50.
        if (i % 3 == 0)
            b = (b & 0x800fffffffffffffULL) | (static_cast<std::uint64_t>(1023 + static_cast<int>(b % 80) - 30) << 52);
        double x = doubleDesBits(b);
        if (std::isnan(x))
            continue;
        // Below a power of two the neighbouring double is half as far as above it, so the search
        // for the shortest digits must use unequal margins. The exponents run from -1074, the
        // smallest subnormal, to 925. The other branch gives thousandths from 0 to 999.999, whose
        // texts are short.
        if (i % 5 == 0)
            x = std::ldexp(1.0, static_cast<int>(generateur() % 2000) - 1074); // powers of two: lopsided intervals
        else if (i % 7 == 0)
            x = static_cast<double>(generateur() % 1000000) / 1000.0;
        ASSERT_EQ(attendu(x), doubleVersDecimal(x)) << x;
    }
}
} // namespace
