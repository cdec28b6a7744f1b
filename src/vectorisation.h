// The straight loops over the generator's block and over the population run
// twice as wide with AVX2. LAPINS_VERSIONS builds such a function for AVX2 and
// for any x86-64, and picks one at load time for the machine at hand: the
// build stays portable, and the results, all in integers, are the same.
#ifndef LAPINS_VECTORISATION_H
#define LAPINS_VECTORISATION_H

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones) && !defined(__SANITIZE_ADDRESS__)
#define LAPINS_VERSIONS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef LAPINS_VERSIONS
#define LAPINS_VERSIONS
#endif

#endif
