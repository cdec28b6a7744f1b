// An experiment's constants and the generator's key, read from text by the
// rules of parametres.def, which the configure step applies too: the same
// texts are refused, with the same messages, and a probability becomes the
// float the compiler would make of it as a literal.
#ifndef LAPINS_PARAMETRES_H
#define LAPINS_PARAMETRES_H

#include "general.h"

#include <map>
#include <string>
#include <vector>

// This build's experiment: from the programs' units, which the build does
// not compile with the configured constants, the only way to it.
experience_t experienceConfiguree();

// A constant as the description shows it: its kind (entier, probabilite,
// cumulee), this build's text, its bounds as texts, its label, unit and
// meaning.
struct FicheConstante
{
    std::string nom, sorte, defaut, minimum, maximum, libelle, unite, sens;
};
// Every constant, in the order of the table.
std::vector<FicheConstante> fichesDesConstantes();

// The names of the constants, in the order of the table.
std::vector<std::string> nomsDesConstantes();

// The text this build was configured with for the constant nom, as a
// probability or a whole number is written (without a literal's suffix).
std::string texteConfigure(const std::string& nom);

// Sets the constant nom of experience from the text valeur. Returns an empty
// string, or why it was refused, naming the constant and the value.
std::string lireConstante(experience_t& experience, const std::string& nom, const std::string& valeur);

// The one spelling of a value lireConstante took for the constant nom, so
// that 0180 and 180, or 0.50, .5 and 5e-1, are one value: a whole number
// without leading zeros; a probability as its exact decimal value in fixed
// notation, without needless zeros (0.25, 1, 0, 0.0001).
std::string texteCanonique(const std::string& nom, const std::string& valeur);

// The rules between constants: an empty string, or why they are refused.
// Cumulative probabilities are compared as written: textes holds the texts
// they were given (name, text), and those not given are compared as this
// build was configured with them; values set otherwise are compared as
// values.
std::string verifierExperience(const experience_t& experience, const std::map<std::string, std::string>& textes = {});

// The constants each rule between constants (verifierExperience) ties
// together, a list a rule, in the table's order: what a reader of many
// points must judge together, every other constant being judged alone.
std::vector<std::vector<std::string>> constantesLiees();

// For a name that is not a constant's: the constant it is a letter or three
// away from, in any case, or an empty string.
std::string constanteProche(const std::string& nom);

// The generator's key when none is given, as --graine takes it: its words in
// hexadecimal after 0x, separated by commas.
std::string texteCleParDefaut();

// The one spelling of a key lireCle took: its words in decimal separated by
// commas, but the default key as texteCleParDefaut writes it, however it was
// given.
std::string texteCle(const std::vector<unsigned long>& cle);

// A key for init_by_array: 1 to 624 words separated by commas, each in
// decimal or in hexadecimal after 0x, at most 2^32 - 1. Returns an empty
// string, or why the text was refused.
std::string lireCle(const std::string& texte, std::vector<unsigned long>& cle);

#endif
