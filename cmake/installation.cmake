# What cmake --install puts in place, and the Debian package cpack -G DEB
# makes of it: the two programs, the sweep tool as the command
# lapins-balayage, their man pages and the bash completion of their options
# and constants.
include(GNUInstallDirs)
install(TARGETS lapins lapins-experience RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The sweep tool's package, under share/lapins laid out as in the sources
# (tools/), and a command that runs it with the lapins-experience installed
# beside it, which the tool asks for its constants, its outputs' columns and
# its default key (--description), and which judges the points (--verifier).
set(LAPINS_PARTAGE ${CMAKE_INSTALL_DATADIR}/lapins)
install(DIRECTORY tools/balayage DESTINATION ${LAPINS_PARTAGE}/tools
    FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES tools/balayage.py tools/balayage_tache_slurm.py DESTINATION ${LAPINS_PARTAGE}/tools)
install(PROGRAMS tools/balayage_distant.sh DESTINATION ${LAPINS_PARTAGE}/tools)
file(RELATIVE_PATH LAPINS_BIN_VERS_OUTILS /${CMAKE_INSTALL_BINDIR} /${LAPINS_PARTAGE}/tools)
configure_file(cmake/lapins-balayage.in ${PROJECT_BINARY_DIR}/installation/lapins-balayage @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/installation/lapins-balayage DESTINATION ${CMAKE_INSTALL_BINDIR})

# The completion's words: the constants from their table, the sorts of
# --sortie from lapins-experience's (tests/installation.sh checks them
# against --help).
list(JOIN LAPINS_PARAMETRES_ENTIERS " " entiers)
list(JOIN LAPINS_PARAMETRES_REELS " " reels)
list(JOIN LAPINS_PARAMETRES_CUMULEES " " cumulees)
set(LAPINS_CONSTANTES "${entiers} ${reels} ${cumulees}")
file(STRINGS src/sortes.def lignes REGEX "^LAPINS_SORTE\\(")
set(LAPINS_SORTES "")
foreach(ligne IN LISTS lignes)
    string(REGEX MATCH "^LAPINS_SORTE\\(([a-z]+)," _ "${ligne}")
    string(APPEND LAPINS_SORTES " ${CMAKE_MATCH_1}")
endforeach()
string(STRIP "${LAPINS_SORTES}" LAPINS_SORTES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/sortes.def)
configure_file(cmake/completion.bash.in ${PROJECT_BINARY_DIR}/installation/completion.bash @ONLY)
foreach(commande lapins lapins-experience lapins-balayage)
    install(FILES ${PROJECT_BINARY_DIR}/installation/completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${commande})
endforeach()

# Man pages from each command's --help and --version, by Debian's help2man;
# not for a cross build, whose programs do not run here.
find_program(LAPINS_HELP2MAN help2man)
find_program(LAPINS_PYTHON3 NAMES python3)
if(LAPINS_HELP2MAN AND LAPINS_PYTHON3 AND NOT CMAKE_CROSSCOMPILING AND NOT PROJECT_BINARY_DIR MATCHES "[<>]")
    set(LAPINS_PAGES_MAN ON)
    set(pages "")
    foreach(page
            "lapins|the rabbit population experiment of this build, and its report"
            "lapins-experience|the experiment of lapins with its constants and key given at run time"
            "lapins-balayage|sweeps of the experiment of lapins over a grid of constants and keys")
        string(REGEX MATCH "^([^|]*)[|](.*)$" _ "${page}")
        set(commande ${CMAKE_MATCH_1})
        set(fichier ${PROJECT_BINARY_DIR}/man/${commande}.1)
        # The sweep tool from the sources, run with the program just built.
        set(dependances lapins-experience)
        if(NOT commande STREQUAL "lapins-balayage")
            set(dependances ${commande})
        endif()
        add_custom_command(OUTPUT ${fichier}
            COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${LAPINS_HELP2MAN} -DNOM=${commande} -DDESCRIPTION=${CMAKE_MATCH_2}
                -DPAGE=${fichier} -DPYTHON=${LAPINS_PYTHON3} -DOUTIL=${PROJECT_SOURCE_DIR}/tools/balayage.py
                -DPROGRAMME=$<TARGET_FILE:lapins-experience> -DEXECUTABLE=$<TARGET_FILE:${dependances}>
                -P ${PROJECT_SOURCE_DIR}/cmake/pageMan.cmake
            DEPENDS ${dependances} ${PROJECT_SOURCE_DIR}/cmake/pageMan.cmake ${PROJECT_SOURCE_DIR}/tools/balayage/commande.py
            VERBATIM)
        list(APPEND pages ${fichier})
    endforeach()
    add_custom_target(lapins_pages_man ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    set(LAPINS_PAGES_MAN OFF)
    if(CMAKE_CROSSCOMPILING)
        message(STATUS "lapins: a cross build: the man pages are left out of the installation")
    elseif(PROJECT_BINARY_DIR MATCHES "[<>]")
        message(STATUS "lapins: a build folder whose path has '<' or '>', which CMake takes in no made file's: "
            "the man pages are left out of the installation")
    else()
        message(STATUS "lapins: help2man not found: the man pages are left out of the installation "
            "(on Debian: apt-get install help2man)")
    endif()
endif()

# cpack -G DEB: a Debian package installing into /usr.
set(CPACK_PACKAGE_NAME lapins)
set(CPACK_PACKAGE_VENDOR "lapins")
set(CPACK_PACKAGE_CONTACT "lapins maintainers <maintainers@users.noreply.c-seed-5588abca.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monte-Carlo simulation of a rabbit population left to itself")
set(CPACK_PACKAGE_DESCRIPTION "lapins estimates by Monte-Carlo simulation what becomes of a small rabbit population, \
reproducibly (MT19937 with a fixed key). lapins-experience runs the experiment with its constants and key given at \
run time and writes CSV rows; lapins-balayage sweeps a grid of constants and keys.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib, python3-tqdm, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel")
find_program(LAPINS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LAPINS_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # libc6 and libstdc++6 at the versions the programs need
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, python3")
endif()
include(CPack)
