#include "simulation.h"

#include "Lapin.h"
#include "population.h"

#include <cmath>
#include <cstddef>
#include <string>

result_t simulerReplication(const experience_t& experience, const SeuilsMarche& seuils,
                            const std::function<void(const bilanMois_t&)>& suiviMois)
{
    Population listeLapins(seuils);
    return simulerReplication(experience, listeLapins, suiviMois);
}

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
    if (suiviMois)
        suiviMois(bilan(0, vivants, vivants, 0));
    for (int mois = 0; mois < experience.NBRMOISEXPERIENECE; mois++)
    {
        // An empty population stays empty and draws nothing: the months
        // left change nothing.
        if (vivants == 0 && !suiviMois)
            break;
        if (arret != nullptr && arret->load(std::memory_order_relaxed))
            throw Arret();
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
    resultat.sommeNaissanceDeLapins = resultat.nbrLapinsVivants + resultat.nbrLapinsMorts;
    return resultat;
}

namespace
{
// Two-sided 95 % Student quantiles: entry i for i + 1 degrees of freedom,
// the last one the limit for infinitely many.
constexpr double tableOfT[121] = {
    12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, //   1 ..  10
    2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, //  11 ..  20
    2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042, //  21 ..  30
    2.040,  2.038, 2.036, 2.034, 2.032, 2.030, 2.028, 2.026, 2.024, 2.021, //  31 ..  40
    2.020,  2.018, 2.016, 2.014, 2.012, 2.010, 2.008, 2.006, 2.004, 2.002, //  41 ..  50
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  51 ..  60
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  61 ..  70
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  71 ..  80
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  81 ..  90
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, //  91 .. 100
    2.000,  2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, 2.000, // 101 .. 110
    1.998,  1.996, 1.994, 1.992, 1.990, 1.988, 1.986, 1.984, 1.982, 1.980, // 111 .. 120
    1.960,                                                                 // infinity
};
constexpr int TAILLETABLEOFT = sizeof tableOfT / sizeof tableOfT[0];
} // namespace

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
        const double confidenceRadius = tableOfT[nTableOfT] * std::sqrt(estimateurSansBiais / n);
        resume.borneInfConfidenceInterval = moyenneLapinsVivants - confidenceRadius;
        resume.borneSupConfidenceInterval = moyenneLapinsVivants + confidenceRadius;
    }
    return resume;
}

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
    sortie << "Une femelle mature peut donc espérer obtenir "
           << static_cast<double>(experience.PROBAPROCREATION * (experience.MINPETITS + experience.MAXPETITS) / 2)
           << " petits par mois car MINPETITS = " << experience.MINPETITS << "; MAXPETITS = " << experience.MAXPETITS
           << "; PROBAPROCREATION = " << static_cast<double>(experience.PROBAPROCREATION) << ";\n";
}

unsigned long secondesEcoulees(std::time_t begin, std::time_t end)
{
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
    return texte != nullptr ? std::string(texte) : std::string("?\n");
}
} // namespace

void afficherPiedDePage(std::ostream& sortie, const char* dateCompilation, const char* heureCompilation,
                        std::time_t begin, std::time_t end)
{
    const std::string dateDebut = texteDate(begin);
    const std::string dateFin = texteDate(end);
    const unsigned long secondes = secondesEcoulees(begin, end);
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
