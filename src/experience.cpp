#include "experience.h"

#include "decimal.h"
#include "mersenneTwister.h"
#include "population.h"
#include "sensibilite.h"
#include "seuils.h"
#include "simulation.h"
#include "theorie.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace
{
void verifier(std::ostream* sortie, const char* sorte)
{
    if (sortie != nullptr && !*sortie)
        throw ErreurEcriture(sortie, sorte);
}

void verifierTout(const sorties_t& sorties)
{
#define LAPINS_SORTE(nom, quoi, exacte, colonnes, aide) verifier(sorties.nom, #nom);
#include "sortes.def"
#undef LAPINS_SORTE
}

// The report's figures, in full precision: the shortest text that reads
// back to the same double; the report prints 6 significant digits of them.
void ecrireResume(std::ostream& sortie, const resume_t& resume)
{
    constexpr const char* entete = colonnesDe("resume");
    sortie << entete << '\n';
    sortie << doubleVersDecimal(resume.moyenneLapinsVivants) << ','
           << doubleVersDecimal(static_cast<double>(resume.proportionPerdurationEspece)) << ','
           << resume.nombreDisparitionEspece << ',';
    if (resume.etudeStatistique)
        sortie << doubleVersDecimal(resume.borneInfConfidenceInterval) << ','
               << doubleVersDecimal(resume.borneSupConfidenceInterval);
    else
        sortie << ',';
    sortie << '\n';
}
// Room for what the report keeps of every replication, taken before the
// first one: the living of each for the figures, and their dead for the
// listing. Their whole size is asked for at once, so that a lack of it is
// told as such, before anything runs, rather than as a population too large.
void reserverIssues(std::vector<std::int64_t>& vivants, std::vector<std::int64_t>* morts, std::size_t nombre)
{
    const unsigned long long octets = 8ULL * nombre * (morts != nullptr ? 2 : 1);
    try
    {
        void* essai = octets <= static_cast<unsigned long long>(PTRDIFF_MAX) ? std::malloc(octets) : nullptr;
        if (essai == nullptr)
            throw std::bad_alloc();
        std::free(essai);
        vivants.reserve(nombre);
        if (morts != nullptr)
            morts->reserve(nombre);
    }
    catch (const std::bad_alloc&)
    {
        throw ErreurMemoireResultats("not enough memory to keep the outcomes of " + std::to_string(nombre) +
                                     " replications for the figures (" + std::to_string(octets / 1000000) +
                                     " MB); ask for fewer replications");
    }
}
// The month rows of replication exec, written as each month ends; none
// without that output.
std::function<void(const bilanMois_t&)> suiviMois(std::ostream* sortie, int exec)
{
    if (sortie == nullptr)
        return nullptr;
    std::ostream& mois = *sortie;
    return [&mois, exec](const bilanMois_t& bilan)
    {
        mois << exec + 1 << ',' << bilan.mois << ',' << bilan.vivants << ',' << bilan.naissances << ',' << bilan.morts
             << ',' << bilan.femelles << ',' << bilan.femellesMatures;
        for (const std::int64_t n : bilan.parBande)
            mois << ',' << n;
        mois << '\n';
    };
}
// The exact figures asked for, which need no draw.
void ecrireFiguresExactes(const experience_t& experience, const sorties_t& sorties,
                          const std::vector<int>& seuilsQuasiExtinction)
{
    if (sorties.theorie != nullptr)
        ecrireTheorie(*sorties.theorie, experience);
    if (sorties.croissance != nullptr)
        ecrireCroissance(*sorties.croissance, experience);
    if (sorties.sensibilite != nullptr)
        ecrireSensibilite(*sorties.sensibilite, experience);
    if (sorties.structure != nullptr)
        ecrireStructure(*sorties.structure, experience);
    if (sorties.quasiextinction != nullptr)
        ecrireQuasiExtinction(*sorties.quasiextinction, experience, seuilsQuasiExtinction);
    if (sorties.extinction != nullptr)
        ecrireExtinction(*sorties.extinction, experience);
}
} // namespace

bool avecReplications(const sorties_t& sorties)
{
    bool avec = false;
#define LAPINS_SORTE(nom, quoi, exacte, colonnes, aide) avec = avec || (!(exacte) && sorties.nom != nullptr);
#include "sortes.def"
#undef LAPINS_SORTE
    return avec;
}

void executerExperience(const experience_t& experience, const std::vector<unsigned long>& cle, const sorties_t& sorties,
                        const char* dateCompilation, const char* heureCompilation, std::time_t begin,
                        const std::atomic<bool>* arret, const std::vector<int>& seuilsQuasiExtinction)
{
    // The exact figures need no draw: with nothing else asked for, no
    // replication runs. Else the room for their outcomes comes first, before
    // anything is written.
    const bool simuler = avecReplications(sorties);
    const std::size_t nombre = static_cast<std::size_t>(experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE);
    std::vector<std::int64_t> vivants;
    std::vector<std::int64_t> morts;
    const bool listing = sorties.rapport != nullptr;
    if (simuler)
        reserverIssues(vivants, listing ? &morts : nullptr, nombre);
    ecrireFiguresExactes(experience, sorties, seuilsQuasiExtinction);
    verifierTout(sorties);
    if (!simuler)
        return;

    if (sorties.rapport != nullptr)
        *sorties.rapport << "\n";
    if (sorties.replications != nullptr)
    {
        constexpr const char* entete = colonnesDe("replications");
        *sorties.replications << entete << '\n';
    }
    if (sorties.mois != nullptr)
    {
        constexpr const char* entete = colonnesDe("mois");
        *sorties.mois << entete << '\n';
    }
    verifierTout(sorties);

    // The only seeding: every replication continues the same stream, so
    // every execution prints the same results.
    std::vector<unsigned long> init = cle;
    init_by_array(init.data(), static_cast<int>(init.size()));
    const SeuilsMarche seuils = seuilsMarchePour(experience);

    {
        // One population for every replication, its buffers kept from one to
        // the next; gone with the last, before the report.
        Population listeLapins(seuils);
        for (int exec = 0; exec < experience.NBREXECUTIONSPOURSTATISTIQUEFIABLE; exec++)
        {
            const unsigned long long avant = genrand_count();
            const result_t r = simulerReplication(experience, listeLapins, suiviMois(sorties.mois, exec), arret);
            vivants.push_back(r.nbrLapinsVivants);
            if (listing)
                morts.push_back(r.nbrLapinsMorts);
            if (sorties.replications != nullptr)
            {
                *sorties.replications << exec + 1 << ',' << r.nbrLapinsVivants << ',' << r.nbrLapinsMorts << ','
                                      << r.sommeNaissanceDeLapins << ',' << genrand_count() - avant << '\n';
            }
            verifierTout(sorties);
        }
    }

    if (sorties.rapport != nullptr)
    {
        afficherResultats(*sorties.rapport, vivants, morts, experience);
        const std::time_t end = std::time(nullptr);
        afficherPiedDePage(*sorties.rapport, dateCompilation, heureCompilation, begin, end);
    }
    if (sorties.resume != nullptr)
        ecrireResume(*sorties.resume, resumerResultats(vivants));
    verifierTout(sorties);
}
