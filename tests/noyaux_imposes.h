// A kernel set imposed for a scope: the machine's own choice comes back at
// its end, whether the test passed, failed an assertion or threw.
#ifndef LAPINS_TESTS_NOYAUX_IMPOSES_H
#define LAPINS_TESTS_NOYAUX_IMPOSES_H

#include "noyaux.h"

class NoyauxImposes
{
public:
    explicit NoyauxImposes(const Noyaux* noyaux) { imposerNoyaux(noyaux); }
    NoyauxImposes(const NoyauxImposes&) = delete;
    NoyauxImposes& operator=(const NoyauxImposes&) = delete;
    ~NoyauxImposes() { imposerNoyaux(nullptr); }

    // Another kernel set, for the rest of the scope.
    void imposer(const Noyaux* noyaux) { imposerNoyaux(noyaux); }
};

#endif
