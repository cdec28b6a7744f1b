// lapins: what becomes of a small rabbit population left to itself, estimated
// over NBREXECUTIONSPOURSTATISTIQUEFIABLE replications of the same experiment.
#include "general.h"
#include "mersenneTwister.h"
#include "simulation.h"

#include <ctime>
#include <iostream>
#include <new>
#include <vector>

int main()
{
    const std::time_t begin = std::time(nullptr);
    try
    {
        std::cout << "\n";

        // The only seeding: every replication continues the same stream, so
        // every execution of a build prints the same results.
        unsigned long init[4] = {0x123, 0x234, 0x345, 0x456};
        const unsigned long length = 4;
        init_by_array(init, static_cast<int>(length));

        std::vector<result_t> resultatsExecution(NBREXECUTIONSPOURSTATISTIQUEFIABLE);
        for (int exec = 0; exec < NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
            resultatsExecution[exec] = simulerReplication();

        afficherResultats(std::cout, resultatsExecution);
        const std::time_t end = std::time(nullptr);
        afficherPiedDePage(std::cout, __DATE__, __TIME__, begin, end);
    }
    catch (const std::bad_alloc&)
    {
        std::cout.flush();
        std::cerr << "lapins : mémoire insuffisante pour loger la population de lapins ; "
                     "simulation interrompue, aucun résultat n'est fiable\n";
        return 1;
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
