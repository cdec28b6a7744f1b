#!/usr/bin/env bash
# Failures must show: a status of 1 and a message on standard error.
#   echecs.sh sortie COMMAND...                standard output cannot be written
#   echecs.sh memoire "KILOBYTES..." MESSAGES ENTIERS COMMAND...  under each
#       address-space limit given (a list, or debut:fin:pas): the whole report
#       and status 0, or the message and status 1, never anything else, and
#       no message past a limit that gave the whole report; MESSAGES and
#       ENTIERS are how many limits must give each, N or MIN:MAX (MIN: for no
#       maximum), so that a run where all or none fail is caught
set -u
cas=$1
shift
erreurs=$(mktemp); sortie=$(mktemp)
trap 'rm -f "$erreurs" "$sortie"' EXIT
echecs=0
verifier() { # status, expected message, what was tried
    [ "$1" -eq 1 ] && grep -q "$2" "$erreurs" && return
    echo "$3: status $1; standard error: $(cat "$erreurs")"
    echo "  expected status 1 and a message with: $2"
    echecs=$((echecs + 1))
}
case $cas in
sortie)
    "$@" > /dev/full 2> "$erreurs"
    verifier $? "cannot write the report to standard output: No space left on device" "/dev/full" ;;
memoire)
    limites=$1 messagesAttendus=$2 entieresAttendues=$3
    shift 3
    if [[ $limites =~ ^([0-9]+):([0-9]+):([0-9]+)$ ]]; then
        limites=$(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}" "${BASH_REMATCH[2]}")
    fi
    essayees=0 entieres=0 messages=0 chargement=0 premiereEntiere=""
    for limite in $limites; do
        ( ulimit -v "$limite"; exec "$@" ) > "$sortie" 2> "$erreurs"; rc=$?
        # Too little for the loader or the C library to start: no program of ours runs.
        if [ $rc -eq 127 ] && grep -qE "error while loading shared libraries|cannot allocate TLS" "$erreurs"; then
            chargement=$((chargement + 1))
            continue
        fi
        essayees=$((essayees + 1))
        if [ $rc -eq 0 ] && grep -q "^Le programme a donc été exécuté en " "$sortie" && [ ! -s "$erreurs" ]; then
            entieres=$((entieres + 1))
            premiereEntiere=${premiereEntiere:-$limite}
            continue
        fi
        messages=$((messages + 1))
        verifier $rc "not enough memory for the population" "$limite kB"
        if grep -q "Il y a donc" "$sortie"; then echo "  $limite kB: a summary was printed after running out of memory"; echecs=$((echecs + 1)); fi
        if [ -n "$premiereEntiere" ]; then echo "  $limite kB: out of memory where $premiereEntiere kB was enough"; echecs=$((echecs + 1)); fi
    done
    echo "$essayees limits tried: $messages messages, $entieres whole reports; $chargement too small for the program to be loaded"
    dans() { # count, N or MIN:MAX or MIN:
        local min=${2%%:*} max=${2#*:}
        [[ $2 == *:* ]] || max=$2
        [ "$1" -ge "$min" ] && { [ -z "$max" ] || [ "$1" -le "$max" ]; }
    }
    dans $messages "$messagesAttendus" || { echo "expected $messagesAttendus messages"; echecs=$((echecs + 1)); }
    dans $entieres "$entieresAttendues" || { echo "expected $entieresAttendues whole reports"; echecs=$((echecs + 1)); } ;;
esac
exit $echecs
