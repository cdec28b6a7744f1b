/*
 * Assembles the --version text from build constants and from the kernel sets found while running,
 * naming the chosen set beside all those available.
 */
#include "version.h"

#include "noyaux.h"
#include "revision.h" // made at build time: LAPINS_REVISION

std::string texteVersion(const char* programme)
{
    std::string disponibles;
    for (const Noyaux* noyaux : noyauxDisponibles())
        disponibles += std::string(disponibles.empty() ? "" : ", ") + noyaux->nom;
    return std::string(programme) + " " + LAPINS_VERSION + "\nrevision " + LAPINS_REVISION +
           "\nkernels: " + noyauxChoisis().nom + " (this machine's choice among " + disponibles + ")\n";
}
