// MT19937, the 32-bit Mersenne Twister, with its reference seeding routines,
// and the program's two draws built on it, uniform and uniform_int.
//
// One process-wide generator; not to be used from several threads at once.
#ifndef LAPINS_MERSENNETWISTER_H
#define LAPINS_MERSENNETWISTER_H

#include "conversions.h"

#include <cstddef>
#include <cstdint>

void init_genrand(unsigned long s);
void init_by_array(unsigned long init_key[], int key_length);

unsigned long genrand_int32();
long genrand_int31();
double genrand_real1();
double genrand_real2();
double genrand_real3();
double genrand_res53();

double uniform(double a, double b);
int uniform_int(int a, int b);

// Bulk access for hot loops: a pointer to the next n outputs, in stream order,
// valid until the next call into the generator. Nothing is consumed until
// genrand_skip says how many of them were used.
const std::uint32_t* genrand_peek(std::size_t n);
void genrand_skip(std::size_t n);

// Outputs consumed since the last seeding.
unsigned long long genrand_count();

// For tests: the next n outputs will be these, in this order; then the
// stream goes on where it was.
void genrand_rejouer(const std::uint32_t* tirages, std::size_t n);

#endif
