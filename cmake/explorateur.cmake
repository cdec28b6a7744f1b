# The explorer, build/explorateur.html: one self-contained page that runs
# the model, compiled to WebAssembly with emscripten's em++ from the same
# sources as lapins-experience (its portable kernels), in a Web Worker.
# LAPINS_EXPLORATEUR=AUTO, the default, builds it with the rest where em++
# is found, not in the sanitizer builds nor when cross-compiling, and looks
# again at each configure step, so that em++ installed later is taken; ON
# wants it, OFF leaves it out. `--target explorateur` builds it alone, or
# says why it cannot.
set(LAPINS_EXPLORATEUR AUTO CACHE STRING "Build the explorer page (build/explorateur.html) with everything else: AUTO (where em++ is found), ON or OFF")
set_property(CACHE LAPINS_EXPLORATEUR PROPERTY STRINGS AUTO ON OFF)
# A tree configured when the choice was a plain option holds the detection's
# result as if the user had chosen it: detected again instead.
get_property(aide CACHE LAPINS_EXPLORATEUR PROPERTY HELPSTRING)
if(aide STREQUAL "Build the explorer page (build/explorateur.html) with everything else")
    set_property(CACHE LAPINS_EXPLORATEUR PROPERTY VALUE AUTO)
    set_property(CACHE LAPINS_EXPLORATEUR PROPERTY TYPE STRING)
    set_property(CACHE LAPINS_EXPLORATEUR PROPERTY HELPSTRING
        "Build the explorer page (build/explorateur.html) with everything else: AUTO (where em++ is found), ON or OFF")
endif()
string(TOUPPER "${LAPINS_EXPLORATEUR}" explorateur_choix)
# A program not found is looked for again at the next configure step.
find_program(LAPINS_EMXX em++)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(LAPINS_EXPLORATEUR_PAGE ${PROJECT_BINARY_DIR}/explorateur.html)
set(manque "")
if(NOT explorateur_choix STREQUAL "AUTO" AND NOT LAPINS_EXPLORATEUR)
    set(manque "configured with LAPINS_EXPLORATEUR=${LAPINS_EXPLORATEUR}")
elseif(NOT LAPINS_EMXX)
    set(manque "emscripten's em++ not found (apt-get install emscripten)")
elseif(NOT Python3_Interpreter_FOUND)
    set(manque "python3 not found")
elseif(PROJECT_BINARY_DIR MATCHES "[<>]")
    # CMake takes no custom command's output there.
    set(manque "the build folder's path holds '<' or '>'")
elseif(explorateur_choix STREQUAL "AUTO" AND LAPINS_SANITIZE)
    set(manque "a sanitizer build (LAPINS_EXPLORATEUR=ON builds it all the same)")
elseif(explorateur_choix STREQUAL "AUTO" AND CMAKE_CROSSCOMPILING)
    set(manque "a cross build (LAPINS_EXPLORATEUR=ON builds it all the same)")
endif()
if(NOT manque STREQUAL "")
    if(LAPINS_EXPLORATEUR AND NOT explorateur_choix STREQUAL "AUTO")
        message(FATAL_ERROR "lapins: LAPINS_EXPLORATEUR=${LAPINS_EXPLORATEUR}, but the explorer page cannot be built: "
            "${manque}")
    endif()
    lapins_manque("the explorer page (build/explorateur.html, and its test)" "${manque}")
    if(PROJECT_BINARY_DIR MATCHES "[<>]")
        return() # not even a target that says so
    endif()
    add_custom_target(explorateur
        COMMAND ${CMAKE_COMMAND} -E echo "explorateur: not built here: ${manque}"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()

# Debian's emscripten runs its helper scripts with the node on the path, and
# finds its JavaScript modules through NODE_PATH when that node is not
# Debian's own.
set(explorateur_env NODE_PATH=/usr/share/nodejs)
set(explorateur_sources
    mersenneTwister.cpp Lapin.cpp memoire.cpp seuils.cpp noyaux.cpp noyaux_portable.cpp population.cpp
    simulation.cpp theorie.cpp sensibilite.cpp experience.cpp decimal.cpp parametres.cpp commande.cpp description.cpp explorateur.cpp)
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
