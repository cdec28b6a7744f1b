# The Python package lapins (python/): a compiled module over the model and
# lapins-experience's reading of its arguments, built with Debian's
# pybind11-dev for Debian's own /usr/bin/python3 with python3-numpy, under a
# small pure-Python package. The build makes it importable from
# build/python; cmake --install puts it where Debian's Python looks for the
# prefix's packages, and so does the Debian package.
set(LAPINS_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python the package lapins is built for")
set(LAPINS_PYTHON_CONSTRUCTION ${PROJECT_BINARY_DIR}/python)

# Why it is left out, if it is: what this build cannot have, or what to install.
set(LAPINS_PAQUET_PYTHON_DEBIAN "") # what the Debian package needs for it, after ", "
set(manque "")
set(aInstaller "")
if(LAPINS_SANITIZE)
    set(manque "a sanitizer build, whose module Python could not load without the sanitizers' runtime")
elseif(CMAKE_CROSSCOMPILING)
    set(manque "a cross build, for another machine than this Python's")
elseif(NOT EXISTS ${LAPINS_PYTHON})
    set(manque "no ${LAPINS_PYTHON}")
    set(aInstaller python3)
else()
    # The interpreter's headers, the name of its modules, where it looks for
    # packages, and its pointer size, which must be this build's.
    execute_process(COMMAND ${LAPINS_PYTHON} -c "import struct, sys, sysconfig
print(sysconfig.get_paths()['include'])
print(sysconfig.get_config_var('EXT_SUFFIX'))
print('%d.%d' % sys.version_info[:2])
print(struct.calcsize('P'))"
        OUTPUT_VARIABLE python RESULT_VARIABLE statut ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" python "${python}")
    list(LENGTH python champs)
    if(NOT statut EQUAL 0 OR NOT champs EQUAL 4)
        set(manque "${LAPINS_PYTHON} does not run")
    else()
        list(GET python 0 LAPINS_PYTHON_ENTETES)
        list(GET python 1 LAPINS_PYTHON_SUFFIXE)
        list(GET python 2 LAPINS_PYTHON_VERSION)
        list(GET python 3 taillePointeur)
        execute_process(COMMAND ${LAPINS_PYTHON} -c "import numpy" RESULT_VARIABLE sansNumpy OUTPUT_QUIET ERROR_QUIET)
        set(PYBIND11_NOPYTHON ON) # its headers alone: the interpreter is the one above, not FindPython's
        find_package(pybind11 CONFIG QUIET)
        if(NOT taillePointeur EQUAL CMAKE_SIZEOF_VOID_P)
            set(manque "${LAPINS_PYTHON} is ${taillePointeur}-byte-pointer, this build ${CMAKE_SIZEOF_VOID_P}")
        endif()
        if(NOT EXISTS ${LAPINS_PYTHON_ENTETES}/Python.h)
            list(APPEND aInstaller python3-dev)
        endif()
        if(NOT pybind11_FOUND)
            list(APPEND aInstaller pybind11-dev)
        endif()
        if(sansNumpy)
            list(APPEND aInstaller python3-numpy)
        endif()
    endif()
endif()
if(manque STREQUAL "" AND NOT aInstaller STREQUAL "")
    list(JOIN aInstaller " " paquets)
    set(manque "what it is built with is missing (apt-get install ${paquets})")
endif()
# ON by default whatever is missing now, so that the package comes once it is installed.
option(LAPINS_PAQUET_PYTHON "Build the Python package lapins (build/python) where it can be" ON)
if(manque STREQUAL "" AND NOT LAPINS_PAQUET_PYTHON)
    set(manque "configured with LAPINS_PAQUET_PYTHON=OFF")
endif()
# Its tests are registered where they can run, or where only packages to
# install are missing, which they then say (tests/CMakeLists.txt).
set(LAPINS_PYTHON_TESTS OFF)
if(manque STREQUAL "" OR NOT aInstaller STREQUAL "")
    set(LAPINS_PYTHON_TESTS ON)
endif()
set(LAPINS_PAQUET_PYTHON_MANQUE "${manque}")
if(NOT manque STREQUAL "")
    lapins_manque("the Python package lapins (build/python, and its test)" "${manque}")
    set(LAPINS_PAQUET_PYTHON OFF)
    return()
endif()

# What the Debian package then needs: the Python its module is built for
# (it loads in no other version), and NumPy.
string(REGEX MATCH "^([0-9]+)[.]([0-9]+)$" _ "${LAPINS_PYTHON_VERSION}")
math(EXPR suivante "${CMAKE_MATCH_2} + 1")
set(LAPINS_PAQUET_PYTHON_DEBIAN
    ", python3 (>= ${LAPINS_PYTHON_VERSION}~), python3 (<< ${CMAKE_MATCH_1}.${suivante}), python3-numpy")

# The model once more, as position-independent code for a shared object,
# its symbols hidden so that its calls stay direct, as in the programs.
lapins_modele(lapins_lib_python)
foreach(cible lapins_lib_python lapins_lib_python_avx2 lapins_lib_python_avx512)
    if(TARGET ${cible})
        set_target_properties(${cible} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
    endif()
endforeach()

add_library(lapins_python MODULE python/coeur.cpp src/commande.cpp src/description.cpp src/sortiesEnMemoire.cpp)
target_compile_definitions(lapins_python PRIVATE LAPINS_VERSION="${PROJECT_VERSION}")
target_include_directories(lapins_python SYSTEM PRIVATE ${LAPINS_PYTHON_ENTETES})
target_link_libraries(lapins_python PRIVATE lapins_lib_python pybind11::headers)
set_target_properties(lapins_python PROPERTIES OUTPUT_NAME _coeur PREFIX "" SUFFIX ${LAPINS_PYTHON_SUFFIXE}
    LIBRARY_OUTPUT_DIRECTORY ${LAPINS_PYTHON_CONSTRUCTION}/lapins CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# The pure-Python part beside it; a change to it configures again.
set(LAPINS_PYTHON_FICHIERS __init__.py)
foreach(fichier IN LISTS LAPINS_PYTHON_FICHIERS)
    configure_file(python/lapins/${fichier} ${LAPINS_PYTHON_CONSTRUCTION}/lapins/${fichier} COPYONLY)
endforeach()

# Installed where Debian's Python looks for the packages of the prefix
# given at install time: /usr's in lib/python3/dist-packages, every other's
# (/usr/local's) in lib/pythonX.Y/dist-packages; never outside the prefix.
set(sources "")
foreach(fichier IN LISTS LAPINS_PYTHON_FICHIERS)
    list(APPEND sources "${PROJECT_SOURCE_DIR}/python/lapins/${fichier}")
endforeach()
install(CODE "
    string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" lapins_prefixe \"\${CMAKE_INSTALL_PREFIX}\")
    if(lapins_prefixe STREQUAL \"/usr\")
        set(lapins_paquets lib/python3/dist-packages)
    else()
        set(lapins_paquets lib/python${LAPINS_PYTHON_VERSION}/dist-packages)
    endif()
    set(lapins_dossier \"\${CMAKE_INSTALL_PREFIX}/\${lapins_paquets}/lapins\")
    file(INSTALL ${sources} DESTINATION \"\${lapins_dossier}\")
    file(INSTALL \"$<TARGET_FILE:lapins_python>\" DESTINATION \"\${lapins_dossier}\")
    if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
            \"\$ENV{DESTDIR}\${lapins_dossier}/$<TARGET_FILE_NAME:lapins_python>\")
    endif()
")
