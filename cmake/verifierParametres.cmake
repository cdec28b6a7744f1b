# Script mode: checks the parameters given with -D and prints the definitions.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/parametres.cmake)
get_cmake_property(donnees VARIABLES)
lapins_refuser_noms_proches("${donnees}" FALSE)
lapins_verifier_parametres()
message(STATUS "${LAPINS_DEFINITIONS}")
