#!/usr/bin/env bash
# lapins-experience from the command line: its report against lapins rebuilt
# with the same constants, its rows against its report, its refusals.
#   experience.sh LAPINS_EXPERIENCE LAPINS [LAPINS_VARIANTE "CONSTANTES"]...
set -u
experience=$1 lapins=$2
shift 2
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }
sansPied() { sed '/^Compilation effectuée le /,$d'; }

# The report, the listing in rows, the months adding up to the listing.
comparer() { # rebuilt lapins, constants...
    local reconstruit=$1
    shift
    local nom="$* (against $(basename "$reconstruit"))"
    "$reconstruit" > "$dossier/attendu" || { echouer "$nom: the rebuilt lapins failed"; return; }
    if ! "$experience" "$@" --sortie rapport="$dossier/rapport" --sortie replications="$dossier/replications.csv" \
        --sortie mois="$dossier/mois.csv" --sortie resume="$dossier/resume.csv"; then
        echouer "$nom: status $?"
        return
    fi
    cmp -s <(sansPied < "$dossier/attendu") <(sansPied < "$dossier/rapport") ||
        { diff <(sansPied < "$dossier/attendu") <(sansPied < "$dossier/rapport") | head; echouer "$nom: reports differ"; }
    [ "$(grep -c '^Compilation effectuée le ' "$dossier/rapport")" = 1 ] &&
        tail -n 3 "$dossier/rapport" | grep -q "^Le programme a donc été exécuté en [0-9]* secondes" ||
        echouer "$nom: no footer"
    # Each replication's row, as the listing prints it.
    local listing
    listing=$(sed -n 's/^Execution n°\([0-9]*\) au bout du [0-9]* ième mois : \([0-9]*\) lapins vivants; \([0-9]*\) lapins morts --> ça fait \([0-9]*\) naissances.*/\1,\2,\3,\4/p' "$dossier/rapport")
    [ "$(head -n 1 "$dossier/replications.csv")" = "replication,vivants,morts,naissances,tirages" ] ||
        echouer "$nom: header of replications"
    [ "$(tail -n +2 "$dossier/replications.csv" | cut -d, -f1-4)" = "$listing" ] ||
        echouer "$nom: the replications' rows are not the listing"
    # The months: births (the initial newborns as month 0's) and deaths add
    # up to the listing's, the last month's living are its living, and every
    # replication has months 0 to NBRMOISEXPERIENECE.
    local sommes
    sommes=$(awk -F, 'NR > 1 { n[$1] += $4; m[$1] += $5; v[$1] = $3; c[$1]++ }
        END { for (r = 1; r in c; r++) printf "%d,%d,%d,%d|%d\n", r, v[r], m[r], n[r], c[r] }' "$dossier/mois.csv")
    [ "$(cut -d'|' -f1 <<< "$sommes")" = "$listing" ] || echouer "$nom: the months do not add up to the listing"
    local mois
    mois=$(sed -n 's/^Execution n°1 au bout du \([0-9]*\) ième mois.*/\1/p' "$dossier/rapport")
    [ "$(cut -d'|' -f2 <<< "$sommes" | sort -u)" = "$((mois + 1))" ] || echouer "$nom: not every month in every replication"
    # The summary's figures, in full precision, are the report's: 6
    # significant digits of them (%g), and each reads back to the same double
    # as it is written (the shortest such text: no trailing zero).
    local moyenne perduration disparitions bornes attendu
    moyenne=$(sed -n 's/^Il y a donc eu en moyenne, sur [0-9]* exécutions, \(.*\) lapins vivants à la fin.*/\1/p' "$dossier/rapport")
    perduration=$(sed -n "s/^L'espèce a perduré jusqu'à la fin de \(.*\)% des exécutions$/\1/p" "$dossier/rapport")
    disparitions=$(tail -n +2 "$dossier/replications.csv" | awk -F, '$2 == 0' | wc -l)
    bornes=$(sed -n 's/.*appartenir à l.intervalle \[\(.*\) ; \(.*\)\]$/\1,\2/p' "$dossier/rapport")
    attendu="$moyenne,$perduration,$disparitions,${bornes:-,}"
    local resume six
    resume=$(tail -n 1 "$dossier/resume.csv")
    six=$(awk -F, '{ for (i = 1; i <= NF; i++) { if ($i != "" && i != 3) $i = sprintf("%g", $i) } print }' OFS=, <<< "$resume")
    [ "$six" = "$attendu" ] || echouer "$nom: resume $resume ($six in 6 digits), expected $attendu"
    awk -F, '{ for (i = 1; i <= NF; i++) if ($i ~ /\.[0-9]*0$|\.$/) exit 1 }' <<< "$resume" ||
        echouer "$nom: resume $resume is not in its shortest form"
}

comparer "$lapins"
while [ $# -ge 2 ]; do
    # shellcheck disable=SC2086
    comparer "$1" $2
    shift 2
done

# The key: the program's own by default, and another repeats itself.
[ "$("$experience" --graine 0x123,0x234,0x345,0x456 --sortie replications)" = "$("$experience" --sortie replications)" ] ||
    echouer "--graine with the default key"
a=$("$experience" --graine 1 --sortie replications) b=$("$experience" --graine 1 --sortie replications)
[ "$a" = "$b" ] && [ "$a" != "$("$experience" --sortie replications)" ] || echouer "--graine 1: not its own repeatable stream"
# Two draws an initial rabbit, nothing more without a month.
[ "$("$experience" NBRMOISEXPERIENECE=0 NBREXECUTIONSPOURSTATISTIQUEFIABLE=2 --sortie replications)" = \
    "$(printf 'replication,vivants,morts,naissances,tirages\n1,7,0,7,14\n2,7,0,7,14')" ] || echouer "draws of no month"

# What a replication keeps grows with its population, not with the months
# asked: the longest experiment, of an empty or a dying population, runs in
# a few megabytes and at once (an empty population draws nothing). Sanitizers
# reserve far more address space than that: their build only runs it.
limite=${LAPINS_SANITIZE:+unlimited}
for constantes in "NBRBEBESLAPINSINITIAUX=0" "PROBAPROCREATION=0 NBREXECUTIONSPOURSTATISTIQUEFIABLE=3"; do
    # shellcheck disable=SC2086
    ( ulimit -v "${limite:-60000}"; exec timeout 60 "$experience" NBRMOISEXPERIENECE=2147483647 $constantes --sortie replications ) \
        > "$dossier/sortie" 2> "$dossier/erreurs"; rc=$?
    [ $rc -eq 0 ] && grep -q "^1,0," "$dossier/sortie" ||
        echouer "2147483647 months, $constantes: status $rc, $(cat "$dossier/erreurs")"
done

# The exact figures alone run no replication: 240 months, whose replications
# would need gigabytes and minutes, in a few megabytes and at once.
( ulimit -v "${limite:-60000}"; exec timeout 60 "$experience" NBRMOISEXPERIENECE=240 --sortie theorie \
    --sortie croissance="$dossier/croissance.csv" ) > "$dossier/theorie.csv" 2> "$dossier/erreurs"; rc=$?
[ $rc -eq 0 ] && [ "$(head -n 2 "$dossier/theorie.csv")" = "$(printf 'mois,vivants,ecartTypeVivants,naissances,morts,probabiliteExtinction\n0,7,0,7,0,0')" ] &&
    [ "$(tail -n +2 "$dossier/theorie.csv" | cut -d, -f1 | tr '\n' ' ')" = "$(seq -s ' ' 0 240) " ] &&
    [ "$(head -n 1 "$dossier/croissance.csv" | cut -d, -f1-4)" = "lambda,R0,tempsGeneration,probabiliteExtinctionUltime" ] &&
    [ "$(wc -l < "$dossier/croissance.csv")" -eq 2 ] ||
    echouer "theorie and croissance at 240 months: status $rc, $(cat "$dossier/erreurs")"
# Beside the others, they change none of their bytes.
"$experience" NBRMOISEXPERIENECE=30 --sortie replications="$dossier/seules.csv" > /dev/null &&
    "$experience" NBRMOISEXPERIENECE=30 --sortie theorie="$dossier/t.csv" --sortie replications="$dossier/avec.csv" \
        --sortie croissance="$dossier/c.csv" > /dev/null && cmp -s "$dossier/seules.csv" "$dossier/avec.csv" &&
    [ "$(wc -l < "$dossier/t.csv")" -eq 32 ] || echouer "theorie beside replications"

# Refusals: status 2, one line naming what was wrong, nothing on standard output.
while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086
    "$experience" $arguments > "$dossier/sortie" 2> "$dossier/erreurs"; rc=$?
    [ $rc -eq 2 ] && [ ! -s "$dossier/sortie" ] && [ "$(wc -l < "$dossier/erreurs")" -eq 1 ] &&
        grep -qF -- "$message" "$dossier/erreurs" ||
        echouer "'$arguments': status $rc, standard error: $(cat "$dossier/erreurs"), expected: $message"
done <<CAS
NBRMOISEXPERIENCE=120|NBRMOISEXPERIENCE is not an experiment constant: did you mean NBRMOISEXPERIENECE?
PROBAPROCREATION=2|PROBAPROCREATION = 2: a probability must lie in [0, 1]
PROBAPROCREATION=1e-400|so small that it is 0 in single precision
MINPETITS=9|MINPETITS = 9 exceeds MAXPETITS = 6
NBRMOISEXPERIENECE=1 NBRMOISEXPERIENECE=2|NBRMOISEXPERIENECE is given twice
--graine 0x1g|'0x1g' is not a word
--graine|--graine needs a value
--graine=1,2,-3|'-3' is not a word
--inconnue|unknown option --inconnue
-v|unexpected argument '-v'
mois|unexpected argument 'mois'
=3|unexpected argument '=3'
--sortie resultats|unknown sort 'resultats'
--sortie mois=|no file named after '='
--sortie rapport --sortie mois|both on standard output
--sortie mois=$dossier/x.csv --sortie=resume=$dossier/./x.csv|both to $dossier/./x.csv
--sortie mois --sortie mois=$dossier/y.csv|--sortie mois is given twice
--graine 1 --graine 2|--graine is given twice
--sortie theorie --sortie croissance|both on standard output
--sortie croissance --sortie croissance=$dossier/y.csv|--sortie croissance is given twice
--sortie theories|unknown sort 'theories'
IMMATURE=1e-50|IMMATURE = 1e-50: so small that it is 0 in single precision; write 0 for none
CINQMOIS=1e-400|CINQMOIS = 1e-400: so small that it is 0 in double precision; write 0 for none
QUINZIEMEANNEE=1.5|QUINZIEMEANNEE = 1.5: a probability must lie in [0, 1]
SEPTMOISOUMOINS=0.4 CINQMOIS=0.2|SIXMOISOUMOINS = 0.5 exceeds SEPTMOISOUMOINS = 0.4: cumulative
SIXMOISOUMOINS=0.9 --sortie sensibilite=$dossier/x.csv|SIXMOISOUMOINS = 0.9 exceeds SEPTMOISOUMOINS = 0.85: cumulative probabilities must not decrease
SEIZIEMEANNEE=0.5|SEIZIEMEANNEE is not an experiment constant
septmoisoumoin=0.9|septmoisoumoin is not an experiment constant: did you mean SEPTMOISOUMOINS?
--sortie sensibilite --sortie theorie|both on standard output
--seuils 1,2|--seuils 1,2: only --sortie quasiextinction takes thresholds
--sortie quasiextinction --seuils 1,x|--seuils '1,x': 'x' is not a whole number in decimal digits
--sortie quasiextinction --seuils 1,,2|--seuils '1,,2': '' is not a whole number
--sortie quasiextinction --seuils -1|'-1' is not a whole number
--sortie quasiextinction --seuils 10001|10001 is more than 10000, the largest threshold
--sortie quasiextinction --seuils 99999999999999999999|is more than 10000
--sortie quasiextinction --seuils 5,2,5|--seuils '5,2,5': 5 is given twice
--sortie quasiextinction --seuils 1 --seuils 2|--seuils is given twice
--sortie quasiextinction --seuils|--seuils needs a value
--sortie quasiextinction NBRMOISEXPERIENECE=20001|NBRMOISEXPERIENECE = 20001 is more than 20000, the last month
--sortie structure --sortie extinction|both on standard output
CAS
[ ! -e "$dossier/x.csv" ] && [ ! -e "$dossier/y.csv" ] || echouer "a refused run wrote a file"

# The description: every sort's columns are the header its file starts with,
# the key and the Student quantiles those of the report.
options=()
for sorte in resume replications mois theorie croissance sensibilite structure quasiextinction extinction; do options+=(--sortie "$sorte=$dossier/$sorte.csv"); done
"$experience" NBRMOISEXPERIENECE=3 "${options[@]}" &&
    "$experience" --description > "$dossier/description.json" &&
    /usr/bin/python3 - "$dossier" << 'PYTHON' || echouer "--description"
import json, pathlib, sys
dossier = pathlib.Path(sys.argv[1])
d = json.loads((dossier / "description.json").read_text())
assert d["programme"] == "lapins-experience" and d["graine"] == "0x123,0x234,0x345,0x456", d["graine"]
assert len(d["constantes"]) == 17 and d["constantes"][0]["nom"] == "NBREXECUTIONSPOURSTATISTIQUEFIABLE"
assert [c["defaut"] for c in d["constantes"]][:7] == ["30", "7", "100", "3", "6", "0.25", "0.5"]
assert {c["sorte"] for c in d["constantes"]} == {"entier", "probabilite", "cumulee"}
assert all(c["libelle"] and c["sens"] for c in d["constantes"])
t = d["student"]
assert (len(t), t[0], t[1], t[29], t[39], t[119], t[120]) == (121, 12.706, 4.303, 2.042, 2.021, 1.98, 1.96), t
sortes = {s["nom"]: s for s in d["sortes"]}
assert list(sortes)[0] == "rapport" and sortes["rapport"]["colonnes"] == []
# The exact sorts are those that run no replication when asked for alone.
assert {n for n, s in sortes.items() if not s["exacte"]} == {"rapport", "resume", "replications", "mois"}
for nom, s in sortes.items():
    if nom != "rapport":
        entete = (dossier / f"{nom}.csv").read_text().splitlines()[0]
        assert entete.split(",") == s["colonnes"], (nom, entete, s["colonnes"])
PYTHON
for aide in --help -h; do
    "$experience" $aide > "$dossier/aide" 2>&1 && grep -q "^usage: lapins-experience" "$dossier/aide" &&
        grep -q -- "--sortie SORTE" "$dossier/aide" && grep -q "SEIZIEMEANNEE" "$dossier/aide" &&
        grep -q "^ *IMMATURE=0.8607298$" "$dossier/aide" && grep -q "^ *MATURE=0.95832455$" "$dossier/aide" &&
        grep -q -- "--description" "$dossier/aide" || echouer "$aide"
done
for programme in "$experience" "$lapins"; do
    "$programme" --version > "$dossier/version" 2>&1 && grep -qE "^$(basename "$programme") [0-9]+\.[0-9]+\.[0-9]+$" "$dossier/version" &&
        grep -qE "^revision [0-9a-f]{12}(-modified)?$|^revision unknown$" "$dossier/version" &&
        grep -qE "^kernels: [a-z0-9-]+ \(this machine's choice among portable" "$dossier/version" ||
        echouer "$(basename "$programme") --version: $(cat "$dossier/version")"
done
"$lapins" -h | grep -q "^usage: lapins$" || echouer "lapins -h"
# The sensitivities, a row a rate, beside the replications.
"$experience" NBRMOISEXPERIENECE=30 --sortie sensibilite="$dossier/s.csv" --sortie replications="$dossier/r.csv" > /dev/null &&
    [ "$(wc -l < "$dossier/s.csv")" -eq 13 ] && [ "$(wc -l < "$dossier/r.csv")" -eq 31 ] ||
    echouer "sensibilite beside replications"

# One file under two names: refused before anything runs, and nothing
# written or changed, the file standard output goes to included.
noms="$dossier/noms"
mkdir -p "$noms/sous"
ln -s sous "$noms/lienDossier"
while IFS='|' read -r arguments; do
    printf 'garde\n' > "$noms/existant"
    rm -f "$noms/lienDur" "$noms/pendant" && ln "$noms/existant" "$noms/lienDur" && ln -s absent.csv "$noms/pendant"
    # shellcheck disable=SC2086
    (cd "$noms" && exec "$experience" $arguments >> "$noms/existant" 2> "$dossier/erreurs"); rc=$?
    [ $rc -eq 2 ] && [ "$(wc -l < "$dossier/erreurs")" -eq 1 ] && grep -q "both to" "$dossier/erreurs" &&
        [ "$(cat "$noms/existant")" = garde ] && [ -z "$(find "$noms" -name '*.csv*')" ] ||
        echouer "'$arguments': status $rc, standard error: $(cat "$dossier/erreurs"), $(ls -A "$noms")"
done <<CAS
--sortie resume=./a.csv --sortie mois=a.csv
--sortie resume=$noms/a.csv --sortie mois=a.csv
--sortie resume=sous/../a.csv --sortie mois=a.csv
--sortie resume=lienDossier/a.csv --sortie mois=sous/a.csv
--sortie resume=existant --sortie mois=lienDur
--sortie resume=pendant --sortie mois=absent.csv
--sortie resume=existant --sortie mois=/dev/stdout
--sortie resume=existant --sortie mois
--sortie resume=/dev/stdout --sortie mois
CAS
# The null device keeps nothing: any number of outputs may go there.
"$experience" --sortie mois=/dev/null --sortie replications=/dev/null > /dev/null || echouer "two outputs to /dev/null"

# Outputs that cannot be written: status 1 and why, and the files of the
# run's other outputs left as they were, whichever comes first.
while IFS='|' read -r sortie message; do
    for ordre in avant apres; do
        printf 'garde\n' > "$dossier/garde.csv"
        if [ $ordre = avant ]; then
            arguments=(--sortie "$sortie" --sortie replications="$dossier/garde.csv")
        else
            arguments=(--sortie replications="$dossier/garde.csv" --sortie "$sortie")
        fi
        "$experience" NBRMOISEXPERIENECE=1000 NBRBEBESLAPINSINITIAUX=0 "${arguments[@]}" > /dev/null 2> "$dossier/erreurs"; rc=$?
        [ $rc -eq 1 ] && [ "$(cat "$dossier/erreurs")" = "lapins-experience: cannot write $message" ] &&
            [ "$(cat "$dossier/garde.csv")" = garde ] && [ -z "$(find "$dossier" -name '.garde.csv*')" ] ||
            echouer "--sortie $sortie, $ordre: status $rc, standard error: $(cat "$dossier/erreurs")"
    done
done <<CAS
mois=/dev/full|the months' rows to /dev/full: No space left on device
resume=$dossier/nulle/part.csv|the summary to $dossier/nulle/part.csv: No such file or directory
rapport=$dossier|the report to $dossier: Is a directory
rapport=$dossier/garde.csv/x|the report to $dossier/garde.csv/x: Not a directory
theorie=/dev/full|the exact expectations' rows to /dev/full: No space left on device
croissance=/dev/full|the growth row to /dev/full: No space left on device
sensibilite=/dev/full|the sensitivities' rows to /dev/full: No space left on device
CAS
# A file that may be written in a folder that may not: written in place,
# as it always could be; a new file there is refused. Run as nobody when
# root, whom permissions do not stop.
comme=()
[ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null && comme=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" -ne 0 ] || [ ${#comme[@]} -gt 0 ]; then
    mkdir "$dossier/ferme"
    printf 'garde\n' > "$dossier/ferme/ecrit.csv"
    chmod 0666 "$dossier/ferme/ecrit.csv"
    chmod 0555 "$dossier/ferme"
    chmod 0755 "$dossier"
    "${comme[@]}" "$experience" --sortie resume="$dossier/ferme/ecrit.csv" 2> "$dossier/erreurs" &&
        [ "$(head -c 20 "$dossier/ferme/ecrit.csv")" = moyenneLapinsVivants ] ||
        echouer "a file in a folder that may not be written: $(cat "$dossier/erreurs")"
    "${comme[@]}" "$experience" --sortie resume="$dossier/ferme/nouveau.csv" 2> "$dossier/erreurs"; rc=$?
    [ $rc -eq 1 ] && grep -q "nouveau.csv: Permission denied$" "$dossier/erreurs" ||
        echouer "a new file in a folder that may not be written: status $rc, $(cat "$dossier/erreurs")"
    chmod 0755 "$dossier/ferme"
fi

# Past the file size limit, and on a closed standard output.
(ulimit -f 50; exec "$experience" NBRMOISEXPERIENECE=1000 NBRBEBESLAPINSINITIAUX=0 --sortie mois="$dossier/gros.csv") 2> "$dossier/erreurs"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$dossier/erreurs")" = "lapins-experience: cannot write the months' rows to $dossier/gros.csv: File too large" ] &&
    [ -z "$(find "$dossier" -name '*gros.csv*')" ] || echouer "ulimit -f: status $rc, standard error: $(cat "$dossier/erreurs")"
"$experience" --sortie resume >&- 2> "$dossier/erreurs"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$dossier/erreurs")" = "lapins-experience: cannot write the summary to standard output: Bad file descriptor" ] ||
    echouer "closed standard output: status $rc, standard error: $(cat "$dossier/erreurs")"

# Two runs writing one file at once: it ends whole, as one of them alone
# writes it.
for graine in 1 2; do
    "$experience" NBRMOISEXPERIENECE=120 --graine $graine --sortie mois="$dossier/seul$graine.csv"
done
"$experience" NBRMOISEXPERIENECE=120 --graine 1 --sortie mois="$dossier/commun.csv" &
"$experience" NBRMOISEXPERIENECE=120 --graine 2 --sortie mois="$dossier/commun.csv" &
wait
cmp -s "$dossier/commun.csv" "$dossier/seul1.csv" || cmp -s "$dossier/commun.csv" "$dossier/seul2.csv" ||
    echouer "two runs into one file: $(wc -l < "$dossier/commun.csv") lines, neither run's"

# A run ended by a signal: its status says so, and it leaves no file.
for signal in TERM HUP; do
    "$experience" NBREXECUTIONSPOURSTATISTIQUEFIABLE=1000000 --sortie mois="$dossier/arrete.csv" --sortie resume > /dev/null &
    pid=$!
    for _ in $(seq 200); do
        [ -n "$(find "$dossier" -name '.arrete.csv.*')" ] && break
        sleep 0.05
    done
    kill -s $signal $pid
    { wait $pid; } 2> /dev/null; rc=$?
    [ $rc -eq $((128 + $(kill -l $signal))) ] && [ -z "$(find "$dossier" -name '*arrete.csv*')" ] ||
        echouer "SIG$signal: status $rc, $(find "$dossier" -name '*arrete.csv*')"
done

# What the figures keep of each replication, 8 bytes, is asked for before
# the first one: a million replications in 20 MB of address space, where 24
# bytes each would not fit; too many for the memory are said so, before
# anything is written. Sanitizers reserve far more: their build leaves it out.
if [ -z "${LAPINS_SANITIZE:-}" ]; then
    (ulimit -v 20000; exec "$experience" NBREXECUTIONSPOURSTATISTIQUEFIABLE=1000000 NBRMOISEXPERIENECE=0 --sortie resume) \
        > "$dossier/sortie" 2> "$dossier/erreurs"; rc=$?
    [ $rc -eq 0 ] && [ "$(tail -n 1 "$dossier/sortie")" = "7,100,0,7,7" ] ||
        echouer "a million replications in 20 MB: status $rc, $(cat "$dossier/erreurs")"
    for nombre in 1000000000 2147483647; do
        for sortie in resume rapport; do
            (ulimit -v 2000000; exec "$experience" NBREXECUTIONSPOURSTATISTIQUEFIABLE=$nombre NBRMOISEXPERIENECE=0 --sortie $sortie) \
                > "$dossier/sortie" 2> "$dossier/erreurs"; rc=$?
            [ $rc -eq 1 ] && [ ! -s "$dossier/sortie" ] && [ "$(wc -l < "$dossier/erreurs")" -eq 1 ] &&
                grep -q "^lapins-experience: not enough memory to keep the outcomes of $nombre replications" "$dossier/erreurs" ||
                echouer "$nombre replications, $sortie: status $rc, $(cat "$dossier/erreurs")"
        done
    done
fi

[ $echecs -eq 0 ] && echo "lapins-experience as expected"
exit $echecs
