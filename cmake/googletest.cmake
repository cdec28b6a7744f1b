# GoogleTest for the tests, and only for them: the program itself needs
# nothing but the standard library. The installed package first; else the
# sources Debian's googletest package puts under /usr/src/googletest, built
# here; else the build goes on without the tests and says so once.
# Sets LAPINS_GOOGLETEST when GTest::gtest_main can be linked.
set(LAPINS_SOURCES_GOOGLETEST /usr/src/googletest CACHE PATH "GoogleTest sources, used when no GTest package is found")
set(LAPINS_GOOGLETEST OFF)
find_package(GTest QUIET)
if(GTest_FOUND)
    set(LAPINS_GOOGLETEST ON)
elseif(EXISTS "${LAPINS_SOURCES_GOOGLETEST}/CMakeLists.txt")
    message(STATUS "lapins: GoogleTest built from ${LAPINS_SOURCES_GOOGLETEST}")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${LAPINS_SOURCES_GOOGLETEST}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # Its headers as system headers, as an installed package's would be, so
    # that the tests' warnings stay about the tests.
    foreach(cible gtest gtest_main)
        get_target_property(entetes ${cible} INTERFACE_INCLUDE_DIRECTORIES)
        set_target_properties(${cible} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${entetes}")
    endforeach()
    add_library(GTest::gtest_main ALIAS gtest_main)
    set(LAPINS_GOOGLETEST ON)
else()
    message(WARNING "lapins: GoogleTest not found (neither the package nor sources in ${LAPINS_SOURCES_GOOGLETEST}): "
        "configuring without the tests. On Debian: apt-get install libgtest-dev")
endif()
