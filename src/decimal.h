// Decimal numbers read from text, correctly rounded to the nearest float or
// double (ties to even), as a compiler rounds a literal, and doubles written
// back in their shortest form, whatever the locale and whether or not the
// standard library can do it (std::from_chars and std::to_chars for floating
// point are missing from some).
#ifndef LAPINS_DECIMAL_H
#define LAPINS_DECIMAL_H

#include <string>

// The one reader of a decimal number. texte: digits, an optional point and
// more digits (at least one digit in all), an optional exponent (e or E, an
// optional sign, digits), nothing else; no sign in front. Its exact value is
// chiffres x 10^puissance, chiffres its significant digits without leading
// or trailing zeros ("" for 0); an exponent beyond a hundred million counts
// as about that, which puts any value far out of every range the program
// takes. Returns false, leaving chiffres and puissance alone, for any other
// text.
bool lireDecimal(const std::string& texte, std::string& chiffres, long& puissance);

// A text of lireDecimal's form, correctly rounded. Returns false, leaving
// valeur alone, for any other text. A value too large for the type becomes
// infinity, one below half the smallest subnormal 0.
bool decimalVersFloat(const std::string& texte, float& valeur);
bool decimalVersDouble(const std::string& texte, double& valeur);

// The one writer of a double's shortest text, that reads back as x, as std::to_chars(first, last, x)
// writes it: fixed or scientific notation, whichever is shorter (fixed on a
// tie), the closest of the shortest digits; "inf", "-inf", "nan".
std::string doubleVersDecimal(double x);

#endif
