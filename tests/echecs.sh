#!/usr/bin/env bash
# Failures must show: a status of 1 and a message on standard error.
#   echecs.sh sortie LAPINS              standard output cannot be written
#   echecs.sh memoire LAPINS KILOBYTES   the population outgrows the memory allowed
set -u
cas=$1 lapins=$2
erreurs=$(mktemp); sortie=$(mktemp)
trap 'rm -f "$erreurs" "$sortie"' EXIT
case $cas in
sortie)
    "$lapins" > /dev/full 2> "$erreurs"; rc=$?
    message="impossible d'écrire le rapport" ;;
memoire)
    ( ulimit -v "$3"; exec "$lapins" ) > "$sortie" 2> "$erreurs"; rc=$?
    message="mémoire insuffisante"
    if grep -q "Il y a donc" "$sortie"; then echo "a summary was printed after running out of memory"; exit 1; fi ;;
esac
echo "status $rc; standard error: $(cat "$erreurs")"
[ $rc -eq 1 ] || { echo "expected status 1"; exit 1; }
grep -q "$message" "$erreurs" || { echo "expected a message with: $message"; exit 1; }
