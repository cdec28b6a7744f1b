// The generator in bulk and per call against std::mt19937, and one month of
// large populations, per rabbit.
#include "Lapin.h"
#include "mersenneTwister.h"
#include "population.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

void remplirMt19937(std::mt19937& moteur, std::uint32_t* sorties, std::size_t n);

namespace
{
constexpr std::size_t LOT = 1 << 16;

void GenerateurEnBloc(benchmark::State& state)
{
    init_genrand(5489UL);
    std::uint32_t x = 0;
    for (auto _ : state)
    {
        const std::uint32_t* sorties = genrand_peek(LOT);
        x ^= sorties[LOT - 1];
        genrand_skip(LOT);
    }
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
}
BENCHMARK(GenerateurEnBloc);

void GenerateurParAppel(benchmark::State& state)
{
    init_genrand(5489UL);
    unsigned long x = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < LOT; i++)
            x ^= genrand_int32();
    }
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
}
BENCHMARK(GenerateurParAppel);

void Mt19937Standard(benchmark::State& state)
{
    std::mt19937 moteur(5489u);
    std::vector<std::uint32_t> sorties(LOT);
    for (auto _ : state)
    {
        remplirMt19937(moteur, sorties.data(), LOT);
        benchmark::DoNotOptimize(sorties.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOT));
}
BENCHMARK(Mt19937Standard);

// A population shaped like a growing one: ages falling off by about 17 % a
// month, as survival and growth together make them, both sexes and every age
// of maturity, all drawn from a fixed seed.
std::vector<Lapin> populationModele(std::size_t nombre)
{
    init_genrand(2026UL);
    std::vector<Lapin> lapins;
    lapins.reserve(nombre);
    for (std::size_t i = 0; i < nombre; i++)
    {
        Lapin lapin(static_cast<std::uint32_t>(genrand_int32()), static_cast<std::uint32_t>(genrand_int32()));
        for (int age = 0; age < 100 && genrand_int32() < 0xd4000000UL; age++)
            lapin.vieillir();
        lapins.push_back(lapin);
    }
    return lapins;
}

void MoisPopulation(benchmark::State& state)
{
    const std::vector<Lapin> modele = populationModele(static_cast<std::size_t>(state.range(0)));
    init_genrand(5489UL);
    for (auto _ : state)
    {
        state.PauseTiming();
        Population population;
        population.placerEnTete(modele.data(), modele.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(population.mois());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetLabel("items are rabbits");
}
BENCHMARK(MoisPopulation)->Arg(1 << 16)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
