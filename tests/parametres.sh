#!/usr/bin/env bash
# The configure step's checks of the experiment constants, in script mode,
# on the cases every reader of the table of constants shares: each is
# refused with its message, or accepted with the definitions it makes.
#   parametres.sh verifierParametres.cmake parametres_cas.txt
set -u
script=$1 cas=$2
echecs=0
while IFS='|' read -r affectations attendu; do
    case $affectations in \#*) continue ;; esac
    options=()
    for a in $affectations; do options+=("-D$a"); done
    sortie=$(cmake "${options[@]}" -P "$script" 2>&1); rc=$?
    # CMake wraps its messages: one line, spaces collapsed.
    aplatie=$(tr '\n' ' ' <<< "$sortie" | tr -s ' ')
    case $attendu in
    ok*) [ $rc -eq 0 ] && grep -qF -- "${attendu#ok }" <<< "$sortie" ;;
    *) [ $rc -ne 0 ] && grep -qF -- "$attendu" <<< "$aplatie" ;;
    esac || { echo "FAILED: $affectations (status $rc): $sortie"; echecs=$((echecs + 1)); }
done < "$cas"

# A misspelt constant stops the configure step and leaves the cache as if it
# had not been given, so that configuring again with the right name works.
arbre=$(mktemp -d)
trap 'rm -rf "$arbre"' EXIT
source=$(cd "$(dirname "$script")/.." && pwd)
if cmake -S "$source" -B "$arbre" -DBUILD_TESTING=OFF -DNBRMOISEXPERIENCE=120 > "$arbre/1.log" 2>&1; then
    echo "FAILED: the configure step took NBRMOISEXPERIENCE"; echecs=$((echecs + 1))
elif ! tr '\n' ' ' < "$arbre/1.log" | tr -s ' ' | grep -qF "did you mean NBRMOISEXPERIENECE?"; then
    cat "$arbre/1.log"; echo "FAILED: no message naming NBRMOISEXPERIENECE"; echecs=$((echecs + 1))
fi
if ! cmake -S "$source" -B "$arbre" -DNBRMOISEXPERIENECE=120 > "$arbre/2.log" 2>&1 ||
    ! grep -q "LAPINS_NBRMOISEXPERIENECE=120" "$arbre/2.log"; then
    cat "$arbre/2.log"; echo "FAILED: configuring again with the right name"; echecs=$((echecs + 1))
fi
[ $echecs -eq 0 ] && echo "all parameter checks as expected"
exit $echecs
