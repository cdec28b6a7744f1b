// The driver's pieces: one replication, the statistics and the report of the
// outcomes, the timing footer. An execution runs them in order.
#ifndef LAPINS_SIMULATION_H
#define LAPINS_SIMULATION_H

#include "general.h"
#include "recensement.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

struct SeuilsMarche;
class Population;

// Follows experience.NBRBEBESLAPINSINITIAUX newborns through
// experience.NBRMOISEXPERIENECE months, drawing from the generator where the
// previous replication stopped, with the experiment's thresholds (seuils,
// from seuilsMarchePour(experience), worked out once for all replications);
// suiviMois, when given, is told of every month as it ends, month 0 first.
// Throws std::bad_alloc when the population no longer fits in memory.
result_t simulerReplication(const experience_t& experience, const SeuilsMarche& seuils,
                            const std::function<void(const bilanMois_t&)>& suiviMois = nullptr);

// The same in the population given, of the same experiment, emptied first:
// an execution hands one to each of its replications in turn, whose many
// small ones would otherwise spend a good part of their time allocating
// and giving back its buffers. arret, when given, is read before each
// month: once another thread has set it, the replication throws Arret
// there, for a program that runs the experiment within itself and must be
// able to stop it (the Python package, on Ctrl-C).
result_t simulerReplication(const experience_t& experience, Population& population,
                            const std::function<void(const bilanMois_t&)>& suiviMois = nullptr,
                            const std::atomic<bool>* arret = nullptr);

// A replication stopped by its arret: its outcome and the stream's position
// are lost.
class Arret : public std::runtime_error
{
public:
    Arret() : std::runtime_error("the execution was stopped") {}
};

// The report's figures over the outcomes of an execution.
typedef struct typeResume
{
    double moyenneLapinsVivants; // over every replication, extinct ones counting 0
    float proportionPerdurationEspece;
    int nombreDisparitionEspece;
    int nombrePerduration;
    bool etudeStatistique; // survival frequent enough for the interval
    double borneInfConfidenceInterval;
    double borneSupConfidenceInterval;
} resume_t;

// The figures need only the living rabbits of each replication, in
// replication order: 8 bytes a replication is all an execution keeps for them.
resume_t resumerResultats(const std::vector<std::int64_t>& vivants);

// The listing of every outcome (the living and the dead of each replication,
// their sum the births), the summary statistics and the parameter recap of
// the experiment the outcomes come from.
void afficherResultats(std::ostream& sortie, const std::vector<std::int64_t>& vivants,
                       const std::vector<std::int64_t>& morts, const experience_t& experience = EXPERIENCECONFIGUREE);

// Elapsed whole seconds from begin to end; a clock set back gives 0.
unsigned long secondesEcoulees(std::time_t begin, std::time_t end);

// Build date and time (as __DATE__ and __TIME__ give them), start and end of
// the execution, its duration.
void afficherPiedDePage(std::ostream& sortie, const char* dateCompilation, const char* heureCompilation,
                        std::time_t begin, std::time_t end);

#endif
