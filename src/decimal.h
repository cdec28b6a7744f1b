// Decimal numbers read from text, correctly rounded to the nearest float or
// double (ties to even), as a compiler rounds a literal, whatever the locale
// and whether or not the standard library can do it (std::from_chars for
// floating point is missing from some).
#ifndef LAPINS_DECIMAL_H
#define LAPINS_DECIMAL_H

#include <string>

// texte: digits, an optional point and more digits (at least one digit in
// all), an optional exponent (e or E, an optional sign, digits), nothing
// else; no sign in front. Returns false, leaving valeur alone, for any other
// text. A value too large for the type becomes infinity, one below half the
// smallest subnormal 0.
bool decimalVersFloat(const std::string& texte, float& valeur);
bool decimalVersDouble(const std::string& texte, double& valeur);

#endif
