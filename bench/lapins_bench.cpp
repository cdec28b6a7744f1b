// The kernels in each kernel set the machine can run, the generator against
// std::mt19937, and one month of large populations, per rabbit.
#include "Lapin.h"
#include "mersenneTwister.h"
#include "noyaux.h"
#include "population.h"
#include "seuils.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

// Defined in mt19937_natif.cpp and declared here by hand: the two signatures must stay the same or
// the link fails. tirages must have room for n outputs.
void remplirMt19937(std::mt19937& moteur, std::uint32_t* tirages, std::size_t n);

namespace
{
constexpr std::size_t LOT = 1 << 16;

// The survival threshold of the mature females whose extras are measured:
// those of the first age at which all are mature.
std::uint32_t seuilSurvieMature()
{
    return seuilsSurviePour(EXPERIENCECONFIGUREE).mature[AGEMATURITEMAX];
}

// The fixed seed gives every kernel set the same draws, so that their timings compare on equal
// data.
std::vector<std::uint32_t> tiragesAuHasard(std::size_t n)
{
    std::mt19937 moteur(2026u);
    std::vector<std::uint32_t> tirages(n);
    for (std::uint32_t& s : tirages)
        s = static_cast<std::uint32_t>(moteur());
    return tirages;
}

void Generateur(benchmark::State& state, const Noyaux* noyaux)
{
    // Only fills the state with N words; the array is this function's own, apart from the state
    // init_genrand seeds.
    std::mt19937 moteur(5489u);
    std::uint32_t mt[N];
    for (std::uint32_t& m : mt)
        m = static_cast<std::uint32_t>(moteur());
    std::vector<std::uint32_t> tirages(N);
    for (auto _ : state)
    {
        noyaux->regenerer(mt, tirages.data());
        benchmark::DoNotOptimize(tirages.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * N);
    state.SetLabel("items are outputs");
}

void GenerateurParAppel(benchmark::State& state)
{
    init_genrand(5489UL);
    unsigned long x = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < LOT; i++)
            x ^= genrand_int32();
    }
    // One use after the loop is enough: x is carried from one iteration to the next and depends on
    // each output drawn.
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
}
// Registered before main starts, as it needs no kernel set; the benchmarks that take one are
// registered in main.
BENCHMARK(GenerateurParAppel);

void Mt19937Standard(benchmark::State& state)
{
    std::mt19937 moteur(5489u);
    std::vector<std::uint32_t> tirages(LOT);
    for (auto _ : state)
    {
        remplirMt19937(moteur, tirages.data(), LOT);
        benchmark::DoNotOptimize(tirages.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
}
BENCHMARK(Mt19937Standard);

void Extras(benchmark::State& state, const Noyaux* noyaux)
{
    // 64 words more than the count given to the kernel, so that a read slightly past LOT stays
    // inside the vector.
    const std::vector<std::uint32_t> tirages = tiragesAuHasard(LOT + 64);
    std::vector<ExtraCourt> extras(LOT);
    const Seuils seuils = seuilsPour(EXPERIENCECONFIGUREE);
    const std::uint32_t seuilSurvie = seuilSurvieMature();
    for (auto _ : state)
    {
        noyaux->calculerExtras(tirages.data(), LOT, seuilSurvie, seuils, extras.data());
        benchmark::DoNotOptimize(extras.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
    state.SetLabel("items are outputs");
}

// A packet of 2048 rabbits of a mature cohort: about half are females.
void Chaine(benchmark::State& state, const Noyaux* noyaux)
{
    constexpr std::size_t LAPINS = 2048;
    const Seuils seuils = seuilsPour(EXPERIENCECONFIGUREE);
    // Room for the worst case, a packet of females alone that each take their maximum of draws.
    // Were tiragesFemelleMax 10, this would be 2048 * 11 + 64 = 22592 words, and extras would hold
    // the first 22528.
    const std::vector<std::uint32_t> tirages = tiragesAuHasard(LAPINS * (1 + seuils.tiragesFemelleMax) + 64);
    std::vector<ExtraCourt> extras(tirages.size() - 64);
    noyaux->calculerExtras(tirages.data(), extras.size(), seuilSurvieMature(), seuils, extras.data());
    // Positions in the packet, in increasing order, each kept on the low bit of one output; the
    // fixed seed picks the same females for every kernel set.
    std::vector<std::uint32_t> femelles;
    std::mt19937 moteur(7u);
    for (std::size_t r = 0; r < LAPINS; r++)
        if (moteur() & 1u)
            femelles.push_back(static_cast<std::uint32_t>(r));
    std::vector<std::uint32_t> tiragesMort(LAPINS + 64);
    std::vector<std::uint32_t> tiragesNaissance(tirages.size());
    std::size_t nbTirages = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(noyaux->suivreFemellesPorteesCourtes(femelles.data(), femelles.size(), LAPINS,
                                                                      tirages.data(), extras.data(), tiragesMort.data(),
                                                                      tiragesNaissance.data(), &nbTirages));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * femelles.size()));
    state.SetLabel("items are females");
}

// A population shaped like a growing one: cohorts falling off by about 17 %
// a month of age, as survival and growth together make them.
void MoisPopulation(benchmark::State& state, const Noyaux* noyaux)
{
    // A setting of the whole process: it must be undone before returning, or the next benchmark
    // would inherit this kernel set.
    imposerNoyaux(noyaux);
    init_genrand(2026UL);
    std::vector<Lapin> modele;
    // The first cohort is 17 % of the size asked because the series 1 + 0.83 + 0.83^2 + ... tends
    // to 1 / 0.17, which brings the total close to that size. For 65536, the cohorts start at
    // 11141, then 9247; the fractions cut off leave it a little short.
    double effectif = static_cast<double>(state.range(0)) * 0.17;
    for (int age = 0; age < 100 && effectif >= 1; age++, effectif *= 0.83)
    {
        for (std::size_t i = 0; i < static_cast<std::size_t>(effectif); i++)
        {
            Lapin lapin;
            for (int a = 0; a < age; a++)
                lapin.survie(); // ages it, whatever the verdict
            modele.push_back(lapin);
        }
    }
    const SeuilsMarche seuils = seuilsMarchePour(EXPERIENCECONFIGUREE);
    std::int64_t lapins = 0;
    for (auto _ : state)
    {
        // A month changes the population, so each iteration rebuilds it from the model, with the
        // clock stopped during the copy.
        state.PauseTiming();
        Population population(seuils);
        for (const Lapin& lapin : modele)
            population.placerEnQueue(lapin);
        state.ResumeTiming();
        benchmark::DoNotOptimize(population.mois());
        // Counts the rabbits present at the start of the month; its births and deaths do not
        // change the divisor.
        lapins += static_cast<std::int64_t>(modele.size());
    }
    imposerNoyaux(nullptr);
    state.SetItemsProcessed(lapins);
    state.SetLabel("items are rabbits");
}
} // namespace

// The kernel sets are known only at run time, so their benchmarks are registered here by name,
// which must come before RunSpecifiedBenchmarks.
int main(int argc, char** argv)
{
    for (const Noyaux* noyaux : noyauxDisponibles())
    {
        const std::string nom = noyaux->nom;
        benchmark::RegisterBenchmark(("Generateur/" + nom).c_str(), Generateur, noyaux);
        benchmark::RegisterBenchmark(("Extras/" + nom).c_str(), Extras, noyaux);
        benchmark::RegisterBenchmark(("Chaine/" + nom).c_str(), Chaine, noyaux);
        // Each Arg is a separate run, read back as state.range(0): about 65 thousand rabbits, then
        // about 4 million.
        benchmark::RegisterBenchmark(("MoisPopulation/" + nom).c_str(), MoisPopulation, noyaux)
            ->Arg(1 << 16)
            ->Arg(1 << 22)
            ->Unit(benchmark::kMillisecond);
    }
    // Takes the library's own options out of argv; whatever remains is unknown and ends the
    // program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
