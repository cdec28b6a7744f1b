/*
 * Plays one replication of the rabbit population month by month, then turns the final counts of
 * many replications into statistics and a French text report. The monthly loop leaves the walk
 * itself to the population and only keeps the running totals, handing a snapshot to the callback
 * when there is one. Final counts come back to the caller, which passes them on as vectors with
 * one entry per replication. The report computes its summary from the same vector it lists, so the
 * two agree. The timing footer is independent of all this and works from two clock readings.
 */
#include "simulation.h"

#include "Lapin.h"
#include "population.h"

#include <cmath>
#include <cstddef>
#include <string>

// Builds a population for this single call and passes no stop flag, so this form runs until the
// months are over or the species is extinct.
result_t simulerReplication(const experience_t& experience, const SeuilsMarche& seuils,
                            const std::function<void(const bilanMois_t&)>& suiviMois)
{
    Population listeLapins(seuils);
    return simulerReplication(experience, listeLapins, suiviMois);
}

// The population's thresholds were fixed when it was built, so experience must be the one they
// came from: here it supplies only the initial newborns and the number of months. A population
// left half-way by an exception can be passed in again, since it is emptied on entry.
result_t simulerReplication(const experience_t& experience, Population& listeLapins,
                            const std::function<void(const bilanMois_t&)>& suiviMois, const std::atomic<bool>* arret)
{
    listeLapins.vider();
    std::int64_t nbrLapinsMorts = 0;

    for (int i = 0; i < experience.NBRBEBESLAPINSINITIAUX; i++)
    {
        Lapin lapin1(experience);
        listeLapins.placerEnQueue(lapin1); // behind the previous one
    }

    // Signed, because deaths are subtracted from it below. From here on the count is kept by
    // arithmetic rather than asked of the population each month.
    std::int64_t vivants = static_cast<std::int64_t>(listeLapins.taille());
    // Who the living are is counted only when the months are followed.
    const auto bilan = [&listeLapins](int mois, std::int64_t v, std::int64_t naissances, std::int64_t morts)
    {
        const Recensement recensement = listeLapins.recenser();
        bilanMois_t b{};
        b.mois = mois;
        b.vivants = v;
        b.naissances = naissances;
        b.morts = morts;
        b.femelles = recensement.femelles;
        b.femellesMatures = recensement.femellesMatures;
        for (int i = 0; i < NBRBANDESSURVIE; i++)
            b.parBande[i] = recensement.parBande[i];
        return b;
    };
    // Month 0 reports the initial rabbits as births with no deaths, so births minus deaths summed
    // from month 0 give the living at any month.
    if (suiviMois)
        suiviMois(bilan(0, vivants, vivants, 0));
    for (int mois = 0; mois < experience.NBRMOISEXPERIENECE; mois++)
    {
        // An empty population stays empty and draws nothing: the months
        // left change nothing.
        if (vivants == 0 && !suiviMois)
            break;
        // Relaxed order is enough: the flag announces no other data. It is read between months, so
        // a walk under way is completed first. An unfollowed extinct replication has already left
        // the loop and returns its result even if the flag is set.
        if (arret != nullptr && arret->load(std::memory_order_relaxed))
            throw Arret();
        // The walk must come before the births are read, as they are those of the last month
        // walked. A followed population that is extinct skips both and reports zeros up to the
        // last month.
        const std::int64_t morts = vivants > 0 ? listeLapins.mois() : 0;
        const std::int64_t naissances = vivants > 0 ? listeLapins.naissancesDuMois() : 0;
        nbrLapinsMorts += morts;
        vivants += naissances - morts;
        if (suiviMois)
            suiviMois(bilan(mois + 1, vivants, naissances, morts));
    }

    result_t resultat;
    resultat.nbrLapinsVivants = static_cast<std::int64_t>(listeLapins.taille());
    resultat.nbrLapinsMorts = nbrLapinsMorts;
    // Every rabbit born is either alive or dead at the end, so the births need no counter: 40
    // living and 15 dead make 55, initial newborns included.
    resultat.sommeNaissanceDeLapins = resultat.nbrLapinsVivants + resultat.nbrLapinsMorts;
    return resultat;
}

// An empty vector gives NaN for the mean and the proportion, both being floating-point 0 / 0, and
// no interval.
resume_t resumerResultats(const std::vector<std::int64_t>& vivants)
{
    resume_t resume{};
    double moyenneLapinsVivants = 0;
    int nombreDisparitionEspece = 0;
    for (const std::int64_t nbrLapinsVivants : vivants)
    {
        moyenneLapinsVivants += static_cast<double>(nbrLapinsVivants);
        if (nbrLapinsVivants == 0)
            nombreDisparitionEspece++;
    }
    const int nbrExecutions = static_cast<int>(vivants.size());
    moyenneLapinsVivants = moyenneLapinsVivants / static_cast<double>(nbrExecutions);
    resume.moyenneLapinsVivants = moyenneLapinsVivants;
    resume.nombreDisparitionEspece = nombreDisparitionEspece;
    // In single precision on purpose: one extinction in 30 prints 96.6667, 29 print 3.33334.
    resume.proportionPerdurationEspece =
        (1.0f - static_cast<float>(nombreDisparitionEspece) / static_cast<float>(nbrExecutions)) * 100.0f;

    const int n = nbrExecutions - nombreDisparitionEspece;
    resume.nombrePerduration = n;
    // At least 10 surviving replications are required. This also keeps n - 1 and n away from zero
    // as divisors below, and the table index n - 2 at 8 or more.
    resume.etudeStatistique = n > 9;
    if (resume.etudeStatistique)
    {
        // Deviations of the surviving replications from the mean over all of
        // them, extinct ones included: the interval is centred on that mean.
        double estimateurSansBiais = 0;
        for (const std::int64_t nbrLapinsVivants : vivants)
        {
            if (nbrLapinsVivants > 0)
            {
                const double ecart = static_cast<double>(nbrLapinsVivants) - moyenneLapinsVivants;
                estimateurSansBiais += ecart * ecart;
            }
        }
        estimateurSansBiais = estimateurSansBiais / (n - 1);
        // n - 1 degrees of freedom; past the table's rows, the limit.
        const int nTableOfT = n - 2 < TAILLETABLEOFT ? n - 2 : TAILLETABLEOFT - 1;
        // Row 0 stands for one degree of freedom: n = 10 has 9 and reads index 8. Dividing the
        // variance by n makes this the half-width for a mean.
        const double confidenceRadius = tableOfT[nTableOfT] * std::sqrt(estimateurSansBiais / n);
        resume.borneInfConfidenceInterval = moyenneLapinsVivants - confidenceRadius;
        resume.borneSupConfidenceInterval = moyenneLapinsVivants + confidenceRadius;
    }
    return resume;
}

// morts is read at the indices of vivants, so it must be at least as long and in the same
// replication order.
void afficherResultats(std::ostream& sortie, const std::vector<std::int64_t>& vivants,
                       const std::vector<std::int64_t>& morts, const experience_t& experience)
{
    const int nbrMois = experience.NBRMOISEXPERIENECE;
    for (std::size_t i = 0; i < vivants.size(); i++)
    {
        const result_t resultat = {vivants[i], morts[i], vivants[i] + morts[i]};
        sortie << "Execution n°" << static_cast<int>(i + 1) << " au bout du " << nbrMois
               << " ième mois : " << resultat.nbrLapinsVivants << " lapins vivants; " << resultat.nbrLapinsMorts
               << " lapins morts --> ça fait " << resultat.sommeNaissanceDeLapins << " naissances de lapins en tout.\n";
    }
    const resume_t resume = resumerResultats(vivants);

    sortie << "\nIl y a donc eu en moyenne, sur " << static_cast<int>(vivants.size()) << " exécutions, "
           << resume.moyenneLapinsVivants << " lapins vivants à la fin du " << nbrMois << " ième mois.\n";
    sortie << "L'espèce a perduré jusqu'à la fin de " << static_cast<double>(resume.proportionPerdurationEspece)
           << "% des exécutions\n\n";
    if (resume.etudeStatistique)
    {
        sortie << "L'espèce a perduré " << resume.nombrePerduration
               << " fois, on peut donc réaliser une étude statistique :\n";
        sortie << "Une fois que l'espèce a réussi à perdurer, le nombre de lapins vivants à la fin du " << nbrMois
               << " ième mois a 95% de chances d'appartenir à l'intervalle [" << resume.borneInfConfidenceInterval
               << " ; " << resume.borneSupConfidenceInterval << "]\n";
    }
    else
        sortie << "La perduration de l'espèce est trop rare pour effectuer une étude statistique fiable\n";

    sortie << "Résultats obtenus avec NBRBEBESLAPINSINITIAUX = " << experience.NBRBEBESLAPINSINITIAUX
           << " et PROBASEXEFEMININ = " << static_cast<double>(experience.PROBASEXEFEMININ) << "\n";
    // Chance of a litter times the mean litter size. Multiplying by the probability first keeps
    // the halving in floating point: 0.5 with litters of 3 to 6 gives 0.5 * 9 / 2 = 2.25, where 9
    // / 2 in integers would give 4.
    sortie << "Une femelle mature peut donc espérer obtenir "
           << static_cast<double>(experience.PROBAPROCREATION * (experience.MINPETITS + experience.MAXPETITS) / 2)
           << " petits par mois car MINPETITS = " << experience.MINPETITS << "; MAXPETITS = " << experience.MAXPETITS
           << "; PROBAPROCREATION = " << static_cast<double>(experience.PROBAPROCREATION) << ";\n";
}

unsigned long secondesEcoulees(std::time_t begin, std::time_t end)
{
    // difftime gives seconds whatever unit time_t counts in; the cast below drops any fraction.
    const double difference = std::difftime(end, begin);
    // Converting a negative double to an unsigned type is undefined.
    return difference > 0 ? static_cast<unsigned long>(difference) : 0;
}

namespace
{
std::string texteDate(std::time_t instant)
{
    // ctime overwrites one static buffer: copy it before the next call.
    const char* texte = std::ctime(&instant);
    // ctime's text ends with a newline, and so does the fallback for a time it cannot convert: the
    // footer's two date lines rely on it and add none.
    return texte != nullptr ? std::string(texte) : std::string("?\n");
}
} // namespace

void afficherPiedDePage(std::ostream& sortie, const char* dateCompilation, const char* heureCompilation,
                        std::time_t begin, std::time_t end)
{
    const std::string dateDebut = texteDate(begin);
    const std::string dateFin = texteDate(end);
    const unsigned long secondes = secondesEcoulees(begin, end);
    // Each remainder feeds the next unit: 93784 seconds are 1 day with 7384 left, then 2 hours
    // with 184 left, then 3 minutes and 4 seconds.
    const int jours = static_cast<int>(secondes / 86400);
    int secondesRestantes = static_cast<int>(secondes % 86400);
    const int heures = secondesRestantes / 3600;
    secondesRestantes = secondesRestantes % 3600;
    const int minutes = secondesRestantes / 60;
    secondesRestantes = secondesRestantes % 60;

    sortie << "\n\nCompilation effectuée le " << dateCompilation << " à " << heureCompilation << "\n";
    sortie << "Exécution lancée le " << dateDebut;
    sortie << "Exécution achevée le " << dateFin;
    sortie << "Le programme a donc été exécuté en " << secondes << " secondes : " << jours << " jours, " << heures
           << " heures, " << minutes << " minutes et " << secondesRestantes << " secondes\n";
}
