#include "sortiesEnMemoire.h"

#include "experience.h"
#include "mersenneTwister.h"
#include "simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>

namespace
{
Reglage reglage(const std::string& mois)
{
    return lireReglage({{"NBRMOISEXPERIENECE", mois}}, {"7"});
}

std::size_t indice(const char* nom)
{
    return static_cast<std::size_t>(sorte(nom) - SORTES);
}

// A text that can no longer grow past a number of characters, as a string
// whose memory has run out.
class TamponBorne : public std::stringbuf
{
public:
    explicit TamponBorne(std::streamsize place) : place(place) {}

protected:
    int_type overflow(int_type c) override
    {
        if (c == traits_type::eof() || place-- <= 0)
            return traits_type::eof();
        return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::streamsize ecrits = 0;
        while (ecrits < n && overflow(traits_type::to_int_type(s[ecrits])) != traits_type::eof())
            ecrits++;
        return ecrits;
    }

private:
    std::streamsize place;
};

// Every sort in memory is the text lapins-experience writes to a file of
// it: the same rows as written to a stream.
TEST(SortiesEnMemoire, TheTextsOfEachSort)
{
    const Reglage r = reglage("20");
    std::stringbuf tampons[NOMBRESORTES];
    tampons_t pointeurs{};
    for (std::size_t i = 0; i < NOMBRESORTES; i++)
        pointeurs[i] = &tampons[i];
    executerEnMemoire(r, pointeurs, "Jan  1 2027", "00:00:00", 0);
    for (const char* nom : {"mois", "replications", "theorie", "sensibilite"})
    {
        std::ostringstream flux;
        sorties_t sorties{};
        sorties.*(sorte(nom)->flux) = &flux;
        executerExperience(r.experience, r.cle, sorties, "Jan  1 2027", "00:00:00", 0);
        EXPECT_EQ(flux.str(), tampons[indice(nom)].str()) << nom;
    }
    EXPECT_EQ(0u, tampons[indice("rapport")].str().find("\nExecution n°1 au bout du 20 ième mois : "));
}

TEST(SortiesEnMemoire, ATextThatCannotGrowIsMemoryThatRanOut)
{
    TamponBorne borne(5000);
    tampons_t pointeurs{};
    pointeurs[indice("mois")] = &borne;
    try
    {
        executerEnMemoire(reglage("50"), pointeurs, "", "", 0);
        FAIL() << "no ErreurMemoireSortie";
    }
    catch (const ErreurMemoireSortie& erreur)
    {
        EXPECT_EQ(std::string("not enough memory to hold the months' rows; the run was stopped"), erreur.what());
    }
}

TEST(SortiesEnMemoire, StoppedBeforeTheFirstMonth)
{
    std::stringbuf mois;
    tampons_t pointeurs{};
    pointeurs[indice("mois")] = &mois;
    const std::atomic<bool> arret{true};
    EXPECT_THROW(executerEnMemoire(reglage("50"), pointeurs, "", "", 0, &arret), Arret);
    // The header, and the start of the first replication, month 0.
    const std::string texte = mois.str();
    EXPECT_EQ(2, std::count(texte.begin(), texte.end(), '\n'));
}
} // namespace
