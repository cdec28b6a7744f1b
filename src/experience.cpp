#include "experience.h"

#include "decimal.h"
#include "mersenneTwister.h"
#include "simulation.h"
#include "theorie.h"

#include <functional>

namespace
{
void verifier(std::ostream* sortie, const char* sorte)
{
    if (sortie != nullptr && !*sortie)
        throw ErreurEcriture(sorte);
}

void verifierTout(const sorties_t& sorties)
{
    verifier(sorties.rapport, "rapport");
    verifier(sorties.resume, "resume");
    verifier(sorties.replications, "replications");
    verifier(sorties.mois, "mois");
    verifier(sorties.theorie, "theorie");
    verifier(sorties.croissance, "croissance");
}

// A figure in full: the shortest text that reads back to the same double.
// The report prints 6 significant digits of the same values.
void ecrireChiffre(std::ostream& sortie, double x)
{
    sortie << doubleVersDecimal(x);
}

// The report's figures, in full precision.
void ecrireResume(std::ostream& sortie, const resume_t& resume)
{
    sortie << "moyenneLapinsVivants,proportionPerdurationEspece,nombreDisparitionEspece,borneInfConfidenceInterval,"
              "borneSupConfidenceInterval\n";
    ecrireChiffre(sortie, resume.moyenneLapinsVivants);
    sortie << ',';
    ecrireChiffre(sortie, static_cast<double>(resume.proportionPerdurationEspece));
    sortie << ',' << resume.nombreDisparitionEspece << ',';
    if (resume.etudeStatistique)
    {
        ecrireChiffre(sortie, resume.borneInfConfidenceInterval);
        sortie << ',';
        ecrireChiffre(sortie, resume.borneSupConfidenceInterval);
    }
    else
        sortie << ',';
    sortie << '\n';
}
} // namespace

void executerExperience(const experience_t& experience, const std::vector<unsigned long>& cle, const sorties_t& sorties,
                        const char* dateCompilation, const char* heureCompilation, std::time_t begin)
{
    // The exact figures need no draw: with nothing else asked for, no
    // replication runs.
    if (sorties.theorie != nullptr)
        ecrireTheorie(*sorties.theorie, experience);
    if (sorties.croissance != nullptr)
        ecrireCroissance(*sorties.croissance, experience);
    verifierTout(sorties);
    if (sorties.rapport == nullptr && sorties.resume == nullptr && sorties.replications == nullptr &&
        sorties.mois == nullptr)
        return;

    if (sorties.rapport != nullptr)
        *sorties.rapport << "\n";
    if (sorties.replications != nullptr)
        *sorties.replications << "replication,vivants,morts,naissances,tirages\n";
    if (sorties.mois != nullptr)
        *sorties.mois << "replication,mois,vivants,naissances,morts,femelles,femellesMatures,immatures,matures,"
                         "onziemeAnnee,douxiemeAnnee,treiziemeAnnee,quatorziemeAnnee,quinziemeAnnee,seiziemeAnnee\n";
    verifierTout(sorties);

    // The only seeding: every replication continues the same stream, so
    // every execution prints the same results.
    std::vector<unsigned long> init = cle;
    init_by_array(init.data(), static_cast<int>(init.size()));

    std::vector<result_t> resultatsExecution(static_cast<std::size_t>(experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE));
    for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
    {
        const unsigned long long avant = genrand_count();
        std::function<void(const bilanMois_t&)> suiviMois;
        if (sorties.mois != nullptr)
        {
            std::ostream& mois = *sorties.mois;
            suiviMois = [&mois, exec](const bilanMois_t& bilan)
            {
                mois << exec + 1 << ',' << bilan.mois << ',' << bilan.vivants << ',' << bilan.naissances << ','
                     << bilan.morts << ',' << bilan.femelles << ',' << bilan.femellesMatures;
                for (const std::int64_t n : bilan.parBande)
                    mois << ',' << n;
                mois << '\n';
            };
        }
        resultatsExecution[exec] = simulerReplication(experience, suiviMois);
        if (sorties.replications != nullptr)
        {
            const result_t& r = resultatsExecution[exec];
            *sorties.replications << exec + 1 << ',' << r.nbrLapinsVivants << ',' << r.nbrLapinsMorts << ','
                                  << r.sommeNaissanceDeLapins << ',' << genrand_count() - avant << '\n';
        }
        verifierTout(sorties);
    }

    if (sorties.rapport != nullptr)
    {
        afficherResultats(*sorties.rapport, resultatsExecution, experience);
        const std::time_t end = std::time(nullptr);
        afficherPiedDePage(*sorties.rapport, dateCompilation, heureCompilation, begin, end);
    }
    if (sorties.resume != nullptr)
        ecrireResume(*sorties.resume, resumerResultats(resultatsExecution));
    verifierTout(sorties);
}
