# What a missing tool leaves out, said once at the end of the configure step
# in one list, each line the part left out and the tool it wants:
#   lapins_manque("the man pages" "help2man not found (apt-get install help2man)")
# The tests that want the tool skip, saying why (outside CI, which needs
# them all); .ci/dependances installs them.
function(lapins_manque quoi raison)
    set_property(GLOBAL APPEND PROPERTY LAPINS_MANQUES "${quoi}: ${raison}")
endfunction()

# lapins_manque() when a program is found nowhere on the path, nor in
# /usr/sbin (the daemons'): the part it leaves out, the program, its package.
# A program not found is looked for again at the next configure step.
function(lapins_manque_programme quoi programme paquet)
    find_program(LAPINS_OUTIL_${programme} ${programme} PATHS /usr/sbin)
    mark_as_advanced(LAPINS_OUTIL_${programme})
    if(NOT LAPINS_OUTIL_${programme})
        lapins_manque("${quoi}" "${programme} not found (apt-get install ${paquet})")
    endif()
endfunction()

function(lapins_dire_manques)
    get_property(manques GLOBAL PROPERTY LAPINS_MANQUES)
    if(manques)
        message(STATUS "lapins: left out here, for want of a tool (the tests that want it say so when they run):")
        foreach(manque IN LISTS manques)
            message(STATUS "  ${manque}")
        endforeach()
    endif()
endfunction()
