# What cmake --install puts in place, and the Debian package cpack -G DEB
# makes of it: the two programs, the sweep tool as the command
# lapins-balayage, their man pages and the bash completion of their options
# and constants, the changelog and the copyright.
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

# What the built programs say of themselves, asked at build time: the bash
# completion (cmake/completion.py) and the man pages (cmake/pageMan.py),
# from lapins-experience --description, each command's --help and the
# sweep tool's parser. Not in a cross build, whose programs do not run here.
find_program(LAPINS_PYTHON3 NAMES python3)
find_program(LAPINS_HELP2MAN help2man)
set(LAPINS_PAGES_MAN OFF)
set(LAPINS_COMPLETION OFF)
if(CMAKE_CROSSCOMPILING)
    lapins_manque("the man pages and the bash completion" "a cross build, whose programs do not run here")
elseif(PROJECT_BINARY_DIR MATCHES "[<>]")
    lapins_manque("the man pages and the bash completion"
        "the build folder's path holds '<' or '>', which CMake takes in no made file's")
elseif(NOT LAPINS_PYTHON3)
    lapins_manque("the man pages and the bash completion" "python3 not found (apt-get install python3)")
else()
    set(LAPINS_COMPLETION ON)
    if(LAPINS_HELP2MAN)
        set(LAPINS_PAGES_MAN ON)
    else()
        lapins_manque("the man pages" "help2man not found (apt-get install help2man)")
    endif()
endif()
# The sweep tool's sources its parser is made of: a module added or removed configures the tree again.
file(GLOB LAPINS_SOURCES_BALAYAGE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/balayage/*.py)

if(LAPINS_COMPLETION)
    set(completion ${PROJECT_BINARY_DIR}/installation/completion.bash)
    add_custom_command(OUTPUT ${completion}
        COMMAND ${LAPINS_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/completion.py ${PROJECT_SOURCE_DIR}/cmake/completion.bash.in
            ${completion} $<TARGET_FILE:lapins> $<TARGET_FILE:lapins-experience> ${PROJECT_SOURCE_DIR}/tools
        DEPENDS lapins lapins-experience ${PROJECT_SOURCE_DIR}/cmake/completion.py
            ${PROJECT_SOURCE_DIR}/cmake/completion.bash.in ${LAPINS_SOURCES_BALAYAGE}
        COMMENT "Writing the bash completion"
        VERBATIM)
    add_custom_target(lapins_completion ALL DEPENDS ${completion})
    foreach(commande lapins lapins-experience lapins-balayage)
        install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${commande})
    endforeach()
endif()

# The changelog, whose last entry is this version's and dates the man
# pages, and the copyright, which names the licence, where Debian has them.
file(STRINGS debian/changelog entete LIMIT_COUNT 1)
if(NOT entete MATCHES "^lapins \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "lapins: debian/changelog's last entry is not version ${PROJECT_VERSION}: ${entete}")
endif()
# Compressed at the configure step, which runs again when it changes: CMake
# takes no rule's output in a build folder whose path holds '<' or '>'.
set(changelog ${PROJECT_BINARY_DIR}/installation/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/installation)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/debian/changelog OUTPUT_FILE ${changelog} RESULT_VARIABLE statut)
if(statut)
    message(FATAL_ERROR "lapins: gzip could not compress debian/changelog: ${statut}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/changelog)
install(FILES ${changelog} debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(LAPINS_PAGES_MAN)
    set(pages "")
    set(commandes "lapins lapins-experience lapins-balayage")
    foreach(page "lapins|CONSTANTS" "lapins-experience|CONSTANTS,SORTS" "lapins-balayage|CONSTANTS")
        string(REGEX MATCH "^([^|]*)[|](.*)$" _ "${page}")
        set(commande ${CMAKE_MATCH_1})
        set(fichier ${PROJECT_BINARY_DIR}/man/${commande}.1.gz)
        if(commande STREQUAL "lapins-balayage")
            # The sweep tool from the sources, run as the installed command runs it, with the program built.
            set(executer ${CMAKE_COMMAND} -E env LAPINS_BALAYAGE_PROGRAMME=$<TARGET_FILE:lapins-experience>
                ${LAPINS_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/balayage.py)
            set(dependances lapins-experience ${LAPINS_SOURCES_BALAYAGE})
        else()
            set(executer $<TARGET_FILE:${commande}>)
            set(dependances ${commande} lapins-experience)
        endif()
        add_custom_command(OUTPUT ${fichier}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${LAPINS_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/pageMan.py --help2man ${LAPINS_HELP2MAN}
                --page ${fichier} --inclure ${PROJECT_SOURCE_DIR}/cmake/man/${commande}.h2m
                --description $<TARGET_FILE:lapins-experience> --date ${PROJECT_SOURCE_DIR}/debian/changelog
                "--voir-aussi=${commandes}" --sections ${CMAKE_MATCH_2} -- ${executer}
            DEPENDS ${dependances} ${PROJECT_SOURCE_DIR}/cmake/pageMan.py ${PROJECT_SOURCE_DIR}/cmake/man/${commande}.h2m
                ${PROJECT_SOURCE_DIR}/debian/changelog
            COMMENT "Writing the man page of ${commande}"
            VERBATIM)
        list(APPEND pages ${fichier})
    endforeach()
    add_custom_target(lapins_pages_man ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# cpack -G DEB: a Debian package installing into /usr.
set(CPACK_PACKAGE_NAME lapins)
set(CPACK_PACKAGE_VENDOR "lapins")
# The maintainer, as the changelog's last entry signs.
file(STRINGS debian/changelog signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" LAPINS_MAINTENEUR "${signature}")
set(CPACK_PACKAGE_CONTACT "${LAPINS_MAINTENEUR}")
# Lines of at most 80 columns (lintian): CPack indents each by one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monte-Carlo simulation of a rabbit population left to itself")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "lapins estimates by Monte-Carlo simulation what becomes of a small rabbit"
    "population, month by month, reproducibly (MT19937 with a fixed key), and"
    "prints its report in French."
    "lapins-experience runs the same experiment with its constants and key given"
    "at run time and writes CSV rows of its replications, of their months, and"
    "the exact expectations; lapins-balayage sweeps a grid of constants and keys,"
    "with tables, plots and a page of the whole sweep.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# With the Python package, what python.cmake says its module needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3${LAPINS_PAQUET_PYTHON_DEBIAN}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib, python3-tqdm, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel")
find_program(LAPINS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LAPINS_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # libc6 and libstdc++6 at the versions the programs need
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, python3${LAPINS_PAQUET_PYTHON_DEBIAN}")
endif()
include(CPack)
