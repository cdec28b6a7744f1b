// What the programs read and write, as every face around them asks for it
// (lapins-experience --description, the explorer page, the sweep tool, the
// completion, the man pages): the constants with their kinds, this build's
// values, their bounds, labels, units and meanings; the sorts of outputs
// with their columns; the default key; the report's Student quantiles; the
// version.
#ifndef LAPINS_DESCRIPTION_H
#define LAPINS_DESCRIPTION_H

#include <string>

// As one JSON object on one line, without an end of line: {"programme",
// "version", "constantes": [{"nom", "sorte", "defaut", "minimum",
// "maximum", "libelle", "unite", "sens"}...], "sortes": [{"nom", "quoi",
// "colonnes": [...], "aide"}...], "graine", "student": [...], "liees":
// [[...]...], "limitesQuasiExtinction": {"seuil", "mois"}} (liees: the
// constants each rule between constants ties together, constantesLiees;
// limitesQuasiExtinction: the largest threshold and the last month that
// --sortie quasiextinction takes, SEUILMAX and MOISQUASIEXTINCTIONMAX).
// Readers ignore the fields they do not know, so that more may follow.
std::string description();

#endif
