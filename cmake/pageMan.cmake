# One man page by help2man from a command's --help and --version: NOM, its
# DESCRIPTION, written to PAGE. The command is EXECUTABLE; lapins-balayage is
# the sweep tool OUTIL run by PYTHON with PROGRAMME as the lapins-experience
# it runs, as the installed command runs it.
get_filename_component(dossier "${PAGE}" DIRECTORY)
file(MAKE_DIRECTORY "${dossier}")
set(commande "${EXECUTABLE}")
if(NOM STREQUAL "lapins-balayage")
    set(commande "${dossier}/${NOM}")
    file(WRITE "${commande}" "#!/bin/sh\nLAPINS_BALAYAGE_PROGRAMME='${PROGRAMME}' exec '${PYTHON}' '${OUTIL}' \"$@\"\n")
    execute_process(COMMAND chmod +x "${commande}")
endif()
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--name=${DESCRIPTION}" "--output=${PAGE}"
    "${commande}" RESULT_VARIABLE statut)
if(NOM STREQUAL "lapins-balayage")
    file(REMOVE "${commande}")
endif()
if(statut)
    message(FATAL_ERROR "help2man failed for ${NOM}: ${statut}")
endif()
