// What --version prints, the same for every program of the project.
#ifndef LAPINS_VERSION_H
#define LAPINS_VERSION_H

#include <string>

// The program and the project's version on the first line, as help2man reads
// it; then the revision it was built from and the kernel set this machine
// runs.
std::string texteVersion(const char* programme);

#endif
