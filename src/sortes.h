// The sorts of outputs, as sortes.def states them: what every writer of a
// CSV takes its header from, and what the programs describe.
#ifndef LAPINS_SORTES_H
#define LAPINS_SORTES_H

#include <cstddef>

struct DescriptionSorte
{
    const char* nom;      // on the command line
    const char* quoi;     // in "cannot write ... to FILE"
    bool exacte;          // worked out without drawing
    const char* colonnes; // the CSV's header, "" for the report
    const char* aide;     // what it holds, in a sentence or more
};

constexpr DescriptionSorte SORTESDECRITES[] = {
#define LAPINS_SORTE(nom, quoi, exacte, colonnes, aide) {#nom, quoi, exacte, colonnes, aide},
#include "sortes.def"
#undef LAPINS_SORTE
};
constexpr std::size_t NOMBRESORTES = sizeof SORTESDECRITES / sizeof SORTESDECRITES[0];

// The header of the sort of that name, without its end of line. Worked out
// at compile time (constexpr const char* entete = colonnesDe("mois")), a
// name that is no sort's does not compile.
constexpr const char* colonnesDe(const char* nom)
{
    for (const DescriptionSorte& s : SORTESDECRITES)
    {
        std::size_t i = 0;
        while (s.nom[i] != '\0' && s.nom[i] == nom[i])
            i++;
        if (s.nom[i] == '\0' && nom[i] == '\0')
            return s.colonnes;
    }
    throw "no sort of that name in sortes.def";
}

#endif
