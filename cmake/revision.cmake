# Writes DESTINATION, a header defining LAPINS_REVISION: the revision the
# sources at SOURCE were checked out at, "-modified" when they differ from
# it, "unknown" outside a git checkout; REVISION, when given, instead. The
# file is rewritten only when that changes, so that a build is not redone
# for nothing.
if(NOT REVISION)
    execute_process(COMMAND git -C "${SOURCE}" rev-parse --short=12 HEAD OUTPUT_VARIABLE REVISION
        RESULT_VARIABLE statut OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(statut OR NOT REVISION)
        set(REVISION unknown)
    else()
        execute_process(COMMAND git -C "${SOURCE}" diff --quiet HEAD -- RESULT_VARIABLE modifie
            OUTPUT_QUIET ERROR_QUIET)
        if(modifie)
            string(APPEND REVISION "-modified")
        endif()
    endif()
endif()
file(WRITE "${DESTINATION}.nouveau" "#define LAPINS_REVISION \"${REVISION}\"\n")
configure_file("${DESTINATION}.nouveau" "${DESTINATION}" COPYONLY)
file(REMOVE "${DESTINATION}.nouveau")
