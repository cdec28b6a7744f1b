// lapins: what becomes of a small rabbit population left to itself, estimated
// over NBREXECUTIONSPOURSTATISTIQUEFIABLE replications of the same experiment,
// whose constants are this build's.
#include "experience.h"
#include "fichiersSortie.h"
#include "general.h"
#include "memoire.h"
#include "version.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace
{
const char* const PROGRAMME = "lapins";

const char* const AIDE = R"(usage: lapins

Runs the experiment of this build, its constants set when it was configured,
and prints its report, in French, on standard output. Other arguments are
ignored; lapins-experience runs other experiments without a rebuild.

  -h, --help   this help
  --version    the version, the revision and the kernel set this machine runs

Exit status: 0 when the whole report was written; 1 when memory ran out or
standard output could not be written.
)";

const char* const MEMOIRE =
    "not enough memory for the population of rabbits; the run was stopped and no result is reliable";

// No std::string: when memory is out, building one would fail too.
int echouer(const char* message)
{
    std::cerr << PROGRAMME << ": " << message << "\n";
    return 1;
}

// The report, or --help or --version when that is the one argument.
int executer(int argc, char** argv, std::time_t begin)
{
    const std::string argument = argc == 2 ? argv[1] : "";
    FluxDescripteur sortie(1);
    const char* quoi = "the report";
    if (argument == "-h" || argument == "--help")
    {
        sortie << AIDE;
        quoi = "the help";
    }
    else if (argument == "--version")
    {
        sortie << texteVersion(PROGRAMME);
        quoi = "the version";
    }
    else
    {
        const std::vector<unsigned long> cle(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT);
        sorties_t sorties{};
        sorties.rapport = &sortie;
        try
        {
            executerExperience(EXPERIENCECONFIGUREE, cle, sorties, __DATE__, __TIME__, begin);
        }
        catch (const ErreurEcriture&)
        {
        }
        catch (const std::exception&)
        {
            sortie.flush(); // what was printed goes out before the message
            throw;
        }
    }
    // Exit 0 only once the whole of it has reached standard output.
    sortie.flush();
    if (!sortie)
        return echouer((std::string("cannot write ") + quoi +
                        " to standard output: " + std::strerror(sortie.cause() != 0 ? sortie.cause() : EIO))
                           .c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::time_t begin = std::time(nullptr);
    preparerSignaux();
    // Not even the little for an exception: said without throwing one.
    if (!reserverSecours())
        return echouer(MEMOIRE);
    try
    {
        return executer(argc, argv, begin);
    }
    catch (const ErreurMemoireResultats& erreur)
    {
        return echouer(erreur.what());
    }
    catch (const std::bad_alloc&)
    {
        return echouer(MEMOIRE);
    }
}
