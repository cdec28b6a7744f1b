// The driver's pieces: one replication, the report of the outcomes, the
// timing footer. main runs them in the order of an execution.
#ifndef LAPINS_SIMULATION_H
#define LAPINS_SIMULATION_H

#include "general.h"

#include <ctime>
#include <ostream>
#include <vector>

// Follows NBRBEBESLAPINSINITIAUX newborns through NBRMOISEXPERIENECE months,
// drawing from the generator where the previous replication stopped.
// Throws std::bad_alloc when the population no longer fits in memory.
result_t simulerReplication();

// The listing of every outcome, the summary statistics and the parameter
// recap; the statistics are over the outcomes given, NBREXECUTIONSPOURSTATISTIQUEFIABLE
// of them in an execution.
void afficherResultats(std::ostream& sortie, const std::vector<result_t>& resultatsExecution);

// Elapsed whole seconds from begin to end; a clock set back gives 0.
unsigned long secondesEcoulees(std::time_t begin, std::time_t end);

// Build date and time (as __DATE__ and __TIME__ give them), start and end of
// the execution, its duration.
void afficherPiedDePage(std::ostream& sortie, const char* dateCompilation, const char* heureCompilation,
                        std::time_t begin, std::time_t end);

#endif
