#!/usr/bin/env bash
# Failures must show: a status of 1 and a message on standard error.
#   echecs.sh sortie LAPINS                  standard output cannot be written
#   echecs.sh memoire LAPINS KILOBYTES...    the population outgrows each memory limit given
set -u
cas=$1 lapins=$2
erreurs=$(mktemp); sortie=$(mktemp)
trap 'rm -f "$erreurs" "$sortie"' EXIT
echecs=0
verifier() { # status, expected message, what was tried
    echo "$3: status $1; standard error: $(cat "$erreurs")"
    [ "$1" -eq 1 ] || { echo "  expected status 1"; echecs=$((echecs + 1)); }
    grep -q "$2" "$erreurs" || { echo "  expected a message with: $2"; echecs=$((echecs + 1)); }
}
case $cas in
sortie)
    "$lapins" > /dev/full 2> "$erreurs"
    verifier $? "impossible d'écrire le rapport" "/dev/full" ;;
memoire)
    essayees=0
    for limite in "${@:3}"; do
        ( ulimit -v "$limite"; exec "$lapins" ) > "$sortie" 2> "$erreurs"; rc=$?
        if [ $rc -eq 127 ] && grep -q "error while loading shared libraries" "$erreurs"; then
            echo "$limite kB: too little for the program to be loaded here, not tried"
            continue
        fi
        essayees=$((essayees + 1))
        verifier $rc "mémoire insuffisante" "$limite kB"
        if grep -q "Il y a donc" "$sortie"; then echo "  a summary was printed after running out of memory"; echecs=$((echecs + 1)); fi
    done
    [ $essayees -gt 0 ] || { echo "no limit could be tried"; echecs=$((echecs + 1)); } ;;
esac
exit $echecs
