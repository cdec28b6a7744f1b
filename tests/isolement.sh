#!/usr/bin/env bash
# An accelerated unit must share no code with the rest of the program: an
# inline function or template it instantiates is a weak symbol, which the
# linker may keep for every caller, built with the unit's instruction sets.
# So its objects define one global symbol, its table, and no weak code
# (weak data such as the sanitizer's type descriptors holds no instructions).
#   isolement.sh TABLE OBJECT...
set -u
table=$1
echecs=0
for objet in "${@:2}"; do
    faibles=$(nm -C "$objet" | grep -E ' [Wwu] ')
    globaux=$(nm -C "$objet" | grep -E ' [TDRB] ' | grep -v " $table\$")
    if [ -n "$faibles$globaux" ]; then
        echo "FAILED: $objet defines more than $table:"
        printf '%s\n' "$faibles" "$globaux" | sed '/^$/d'
        echecs=$((echecs + 1))
    fi
done
[ $echecs -eq 0 ] && echo "only $table, nothing weak, in: ${*:2}"
exit $echecs
