// lapins: what becomes of a small rabbit population left to itself, estimated
// over NBREXECUTIONSPOURSTATISTIQUEFIABLE replications of the same experiment,
// whose constants are this build's.
#include "experience.h"
#include "general.h"
#include "memoire.h"

#include <ctime>
#include <iostream>
#include <new>
#include <vector>

namespace
{
int memoireInsuffisante()
{
    std::cout.flush();
    std::cerr << "lapins : mémoire insuffisante pour loger la population de lapins ; "
                 "simulation interrompue, aucun résultat n'est fiable\n";
    return 1;
}
} // namespace

int main()
{
    const std::time_t begin = std::time(nullptr);
    if (!reserverSecours())
        return memoireInsuffisante();
    try
    {
        const std::vector<unsigned long> cle(CLEPARDEFAUT, CLEPARDEFAUT + LONGUEURCLEPARDEFAUT);
        executerExperience(EXPERIENCECONFIGUREE, cle,
                           sorties_t{&std::cout, nullptr, nullptr, nullptr, nullptr, nullptr}, __DATE__, __TIME__,
                           begin);
    }
    catch (const std::bad_alloc&)
    {
        return memoireInsuffisante();
    }
    catch (const ErreurEcriture&)
    {
    }

    // Exit 0 only once the whole report has reached standard output.
    std::cout.flush();
    if (!std::cout)
    {
        std::cerr << "lapins : impossible d'écrire le rapport sur la sortie standard\n";
        return 1;
    }
    return 0;
}
