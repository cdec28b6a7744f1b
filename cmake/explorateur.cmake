# The explorer, build/explorateur.html: one self-contained page that runs
# the model, compiled to WebAssembly with emscripten's em++ from the same
# sources as lapins-experience (its portable kernels), in a Web Worker.
# Built with the rest where em++ is found (LAPINS_EXPLORATEUR), not in the
# sanitizer builds nor when cross-compiling; `--target explorateur` builds it
# alone, or says why it cannot.
find_program(LAPINS_EMXX em++)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(LAPINS_EXPLORATEUR_PAGE ${PROJECT_BINARY_DIR}/explorateur.html)
set(manque "")
if(NOT LAPINS_EMXX)
    set(manque "emscripten's em++ not found (apt-get install emscripten)")
elseif(NOT Python3_Interpreter_FOUND)
    set(manque "python3 not found")
elseif(PROJECT_BINARY_DIR MATCHES "[<>]")
    # CMake takes no custom command's output there.
    set(manque "the build folder's path holds '<' or '>'")
endif()
set(explorateur_defaut OFF)
if(manque STREQUAL "" AND NOT LAPINS_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    set(explorateur_defaut ON)
endif()
option(LAPINS_EXPLORATEUR "Build the explorer page (build/explorateur.html) with everything else" ${explorateur_defaut})
if(manque STREQUAL "" AND NOT LAPINS_EXPLORATEUR)
    set(manque "configured with LAPINS_EXPLORATEUR=OFF")
endif()
if(NOT manque STREQUAL "")
    message(STATUS "lapins: the explorer page is left out: ${manque}")
    if(PROJECT_BINARY_DIR MATCHES "[<>]")
        return() # not even a target that says so
    endif()
    add_custom_target(explorateur
        COMMAND ${CMAKE_COMMAND} -E echo "explorateur: not built here: ${manque}"
        COMMAND ${CMAKE_COMMAND} -E false)
    return()
endif()

# Debian's emscripten runs its helper scripts with the node on the path, and
# finds its JavaScript modules through NODE_PATH when that node is not
# Debian's own.
set(explorateur_env NODE_PATH=/usr/share/nodejs)
set(explorateur_sources
    mersenneTwister.cpp Lapin.cpp memoire.cpp seuils.cpp noyaux.cpp noyaux_portable.cpp population.cpp
    simulation.cpp theorie.cpp sensibilite.cpp demographie.cpp experience.cpp decimal.cpp parametres.cpp commande.cpp description.cpp explorateur.cpp)
list(TRANSFORM explorateur_sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
set(explorateur_definitions ${LAPINS_DEFINITIONS})
list(TRANSFORM explorateur_definitions PREPEND -D)
set(explorateur_options "-DLAPINS_VERSION=\"${PROJECT_VERSION}\"" -std=c++17 -O3 -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math -fwasm-exceptions -msimd128)
if(LAPINS_WERROR)
    list(APPEND explorateur_options -Werror)
endif()
# The page gives the module its memory (IMPORTED_MEMORY), up to 2 GB, and its
# bytes (no fetch); nothing is evaluated from text.
set(explorateur_liens -sMODULARIZE=1 -sEXPORT_NAME=creerLapins -sENVIRONMENT=worker -sFILESYSTEM=0
    -sALLOW_MEMORY_GROWTH=1 -sIMPORTED_MEMORY=1 -sINITIAL_MEMORY=16MB -sMAXIMUM_MEMORY=2GB
    -sDYNAMIC_EXECUTION=0 -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString)
set(explorateur_js ${PROJECT_BINARY_DIR}/explorateur/lapins.js)
add_custom_command(OUTPUT ${explorateur_js} ${PROJECT_BINARY_DIR}/explorateur/lapins.wasm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/explorateur
    COMMAND ${CMAKE_COMMAND} -E env ${explorateur_env} ${LAPINS_EMXX} ${explorateur_options}
        ${explorateur_definitions} -I${PROJECT_SOURCE_DIR}/src ${explorateur_sources} ${explorateur_liens}
        -o ${explorateur_js}
    DEPENDS ${explorateur_sources} ${PROJECT_SOURCE_DIR}/src/parametres.def ${PROJECT_SOURCE_DIR}/src/sortes.def
    IMPLICIT_DEPENDS CXX ${PROJECT_SOURCE_DIR}/src/explorateur.cpp
    COMMENT "Compiling the model to WebAssembly"
    VERBATIM)
set(explorateur_page_sources ${PROJECT_SOURCE_DIR}/web/explorateur.html ${PROJECT_SOURCE_DIR}/web/explorateur.css
    ${PROJECT_SOURCE_DIR}/web/explorateur.js ${PROJECT_SOURCE_DIR}/web/travailleur.js)
add_custom_command(OUTPUT ${LAPINS_EXPLORATEUR_PAGE}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/assembler.py ${PROJECT_SOURCE_DIR}/web
        ${explorateur_js} ${PROJECT_BINARY_DIR}/explorateur/lapins.wasm ${LAPINS_EXPLORATEUR_PAGE}
    DEPENDS ${explorateur_js} ${explorateur_page_sources} ${PROJECT_SOURCE_DIR}/web/assembler.py
    COMMENT "Writing explorateur.html"
    VERBATIM)
add_custom_target(explorateur ALL DEPENDS ${LAPINS_EXPLORATEUR_PAGE})
