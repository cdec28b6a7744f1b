#!/usr/bin/env bash
# The whole report of the configured experiment, footer aside, against the
# expected one; then the shape of the footer.
#   rapport.sh EXPECTED [EMULATOR...] LAPINS
set -u
attendu=$1
sortie=$("${@:2}"); rc=$?
[ $rc -eq 0 ] || { echo "lapins exited with status $rc"; exit 1; }
lignes=$(wc -l < "$attendu")
if ! diff <(printf '%s\n' "$sortie" | head -n "$lignes") "$attendu"; then
    echo "the report differs from $attendu"; exit 1
fi
pied=$(printf '%s\n' "$sortie" | tail -n +"$((lignes + 1))")
jour='[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}'
motif="^

Compilation effectuée le [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} à [0-9]{2}:[0-9]{2}:[0-9]{2}
Exécution lancée le $jour
Exécution achevée le $jour
Le programme a donc été exécuté en [0-9]+ secondes : [0-9]+ jours, [0-9]+ heures, [0-9]+ minutes et [0-9]+ secondes$"
[[ "$pied" =~ $motif ]] || { printf 'unexpected footer:\n%s\n' "$pied"; exit 1; }
echo "report and footer as expected"
