// Which rate of the model its outcome is most sensitive to: the derivatives
// of the monthly growth rate lambda and of the probability that the species
// survives to the experiment's last month, with respect to each rate's
// decision probability, as it would vary continuously around the chance the
// program gives it (outputs taking the branch, over 2^32: as a function of
// the written value, a step function). Exact: forward-mode dual numbers
// through the branching process of theorie, lambda's derivative by the
// implicit function of its renewal equation.
#ifndef LAPINS_SENSIBILITE_H
#define LAPINS_SENSIBILITE_H

#include "general.h"
#include "theorie.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The rates, in the order of the rows: the survival of the age bands, the
// cumulative probabilities of maturity, procreation, a newborn's sex.
std::vector<std::string> tauxDuModele();

typedef struct typeSensibilite
{
    std::string constante;
    double valeur;           // the rate's decision probability
    double deriveeLambda;    // d lambda / d valeur
    double elasticiteLambda; // valeur / lambda x d lambda / d valeur; NaN where lambda is 0
    double deriveeSurvie;    // likewise, for the probability that the species is alive after the last month
    double elasticiteSurvie; // NaN where that probability is 0
} sensibilite_t;

std::vector<sensibilite_t> sensibilites(const experience_t& experience);

// The probability that the species is alive after the experiment's last month.
double probabiliteSurvieEspece(const experience_t& experience);

// A number and its derivative with respect to one rate; a constant's is 0.
struct Duale
{
    double valeur;
    double derivee;
    Duale() = default;
    explicit Duale(double x) : valeur(x), derivee(0.0) {}
    Duale(double x, double dx) : valeur(x), derivee(dx) {}
};

// Forward-mode arithmetic: each operation carries the derivative along, so
// that the result's derivative is exact up to rounding, as the value is; the
// value is the same operation on the values.
inline Duale operator+(Duale a, Duale b)
{
    return {a.valeur + b.valeur, a.derivee + b.derivee};
}
inline Duale operator*(Duale a, Duale b)
{
    return {a.valeur * b.valeur, a.derivee * b.valeur + a.valeur * b.derivee};
}
inline Duale operator+(Duale a, double b)
{
    return {a.valeur + b, a.derivee};
}
inline Duale operator*(Duale a, double b)
{
    return {a.valeur * b, a.derivee * b};
}

// The monthly projection matrix of the expected rabbits of each type (sex,
// maturity, age: theorie's forward recursion), by its nonzero entries, each
// with its derivative with respect to the decision probability of the rate
// nom, between types numbered as NBRTYPES says.
struct EntreeProjection
{
    std::size_t ligne;
    std::size_t colonne;
    Duale valeur;
};
std::vector<EntreeProjection> matriceProjection(const experience_t& experience, const std::string& nom);

// The rows, a header first; throws nothing, the caller checks the stream.
void ecrireSensibilite(std::ostream& sortie, const experience_t& experience);

#endif
