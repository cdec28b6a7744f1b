// What lapins-experience and the explorer read alike: the sorts of outputs
// a run writes, and the experiment and key of CONSTANTE=valeur and --graine
// arguments, with their checks and their messages.
#ifndef COMMANDE_H
#define COMMANDE_H

#include "experience.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

const char* const PROGRAMME = "lapins-experience";
const char* const MEMOIRE =
    "not enough memory for the population of rabbits; the run was stopped and no result is reliable";

// An output a run can write (sortes.def), and its member of sorties_t.
struct Sorte : DescriptionSorte
{
    std::ostream* sorties_t::*flux;
};
extern const Sorte SORTES[NOMBRESORTES];

// The sort of that name, or nullptr.
const Sorte* sorte(const std::string& nom);
// "rapport, resume, ... or sensibilite".
std::string listeDesSortes();

// A bad argument: status 2, and nothing has run.
class Refus : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Constants each taken by itself that do not go together (MINPETITS above
// MAXPETITS, cumulative probabilities that decrease): a Refus too.
class RefusEnsemble : public Refus
{
public:
    using Refus::Refus;
};

// "unexpected argument ..." for a word that is neither an option nor
// CONSTANTE=valeur; else the name and the value.
std::pair<std::string, std::string> lireAffectation(const std::string& argument);

// The experiment and the key of the constants given (name, value) and of the
// --graine values given, the others as this build has them; Refus when one is
// refused, given twice, or when they do not go together.
struct Reglage
{
    experience_t experience;
    std::vector<unsigned long> cle;
};
Reglage lireReglage(const std::vector<std::pair<std::string, std::string>>& constantes,
                    const std::vector<std::string>& graines);

// The thresholds of quasi-extinction of the --seuils values given (at most
// one; none for the defaults), which only --sortie quasiextinction takes,
// checked against the experiment when it is asked for; Refus when they are
// refused.
std::vector<int> lireSeuilsDemandes(const std::vector<std::string>& valeurs, bool quasiExtinction,
                                    const experience_t& experience);

// The verdict on a point written as a command line's words, separated by
// blanks: CONSTANTE=valeur, --graine K1,K2,... or --graine=K1,K2,...; nothing
// else. "ok", then each constant given and the key if given, in the order
// given and in their one spelling (texteCanonique, texteCle), separated by
// spaces: "ok NBRMOISEXPERIENECE=180 --graine=1,2"; or "refused: " and the
// message a run of those arguments would give, "refused together: " when
// that is a RefusEnsemble (each word alone would be taken).
std::string verdictDuPoint(const std::string& ligne);

#endif
