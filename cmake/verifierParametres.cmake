# Script mode: checks the parameters given with -D and prints the definitions.
include(${CMAKE_CURRENT_LIST_DIR}/parametres.cmake)
lapins_verifier_parametres()
message(STATUS "${LAPINS_DEFINITIONS}")
