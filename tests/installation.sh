#!/usr/bin/env bash
# cmake --install into a scratch prefix, and the commands run from there:
# the programs, the sweep tool on the installed lapins-experience (no
# build), the man pages, the bash completion; then cpack's Debian package.
#   installation.sh BUILD_TREE SOURCE_DIR MAN_PAGES(ON|OFF)
# A tool missing outside CI skips what needs it, with status 77 and a line
# saying which; CI (CI=true) needs them all.
set -u
construction=$1 racine=$2 pages=$3
prefixe=$(mktemp -d)
trap 'rm -rf "$prefixe"' EXIT
echecs=0 manque=""
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }
manquer() { # what is missing, and why it matters
    echo "SKIPPED: $1"
    manque+="$1; "
}
sansPied() { sed '/^Compilation effectuée le /,$d'; }

cmake --install "$construction" --prefix "$prefixe/usr" > "$prefixe/journal" 2>&1 || { cat "$prefixe/journal"; exit 1; }
bin=$prefixe/usr/bin
for commande in lapins lapins-experience lapins-balayage; do
    [ -x "$bin/$commande" ] || echouer "$commande is not installed"
    "$bin/$commande" --version > "$prefixe/version" && grep -q "^$commande [0-9]" "$prefixe/version" ||
        echouer "$commande --version: $(cat "$prefixe/version")"
    "$bin/$commande" -h | grep -qi "usage: " || echouer "$commande -h"
done
# The installed programs are the built ones.
cmp -s <("$bin/lapins" | sansPied) <("$construction/lapins" | sansPied) || echouer "the installed lapins' report"
cmp -s <("$bin/lapins-experience" --graine 5 --sortie mois) <("$construction/lapins-experience" --graine 5 --sortie mois) ||
    echouer "the installed lapins-experience's months"

# A sweep run from elsewhere runs the installed program and builds nothing.
mkdir "$prefixe/ailleurs"
(cd "$prefixe/ailleurs" && env -u LAPINS_BALAYAGE_PROGRAMME "$bin/lapins-balayage" NBRMOISEXPERIENECE=10,20 graine=1,2 \
    --dossier d --csv r.csv --jobs 2 > sortie 2> erreurs) || echouer "lapins-balayage: $(cat "$prefixe/ailleurs/erreurs")"
[ "$(tail -n +2 "$prefixe/ailleurs/r.csv" | grep -c ',ok,')" = 4 ] || echouer "lapins-balayage's rows: $(cat "$prefixe/ailleurs/r.csv")"
[ ! -e "$prefixe/ailleurs/d/construction" ] || echouer "the installed lapins-balayage built the program"
grep -q '"identifiant": "installed"' "$prefixe/ailleurs/r.csv.manifeste.json" || echouer "the manifest does not name the installed program"
# The sweep's sources are the installed program's, as its --version names them; and nothing was built.
revision=$("$bin/lapins-experience" --version | sed -n 's/^revision //p')
sources=$(/usr/bin/python3 -c 'import json, sys
b = json.load(open(sys.argv[1]))["balayages"][-1]
print(b["revision"] + ("-modified" if b["modifications"] else ""))' "$prefixe/ailleurs/r.csv.manifeste.json")
[ "$sources" = "$revision" ] || echouer "the manifest's sources: $sources, the installed program's: $revision"
grep -q "no build (the installed lapins-experience)" "$prefixe/ailleurs/erreurs" ||
    echouer "lapins-balayage's announcement: $(head -n 1 "$prefixe/ailleurs/erreurs")"
attendu=$("$construction/lapins-experience" NBRMOISEXPERIENECE=20 --graine 2 --sortie resume | tail -n 1 | cut -d, -f1)
ligne=$(/usr/bin/python3 -c 'import csv, sys
for r in csv.DictReader(open(sys.argv[1])):
    if r["NBRMOISEXPERIENECE"] == "20" and r["graine"] == "2":
        print(r["NBREXECUTIONSPOURSTATISTIQUEFIABLE"], r["MINPETITS"], r["MAXPETITS"], r["moyenneLapinsVivants"])' \
    "$prefixe/ailleurs/r.csv")
[ "$ligne" = "30 3 6 $attendu" ] || echouer "the sweep's row for 20 months, key 2: $ligne"

# The tool asks the installed program what the constants and the outputs are, and has it judge the
# grid: nothing of the sources is installed for it.
[ ! -e "$prefixe/usr/share/lapins/src" ] || echouer "sources are installed: $(ls "$prefixe/usr/share/lapins/src")"
(cd "$prefixe/ailleurs" && "$bin/lapins-balayage" NBRMOISEXPERIENECE=10 PROBAPROCREATION=0.5,1.5 > sortie 2> erreurs); rc=$?
[ $rc -eq 2 ] && [ "$(cat "$prefixe/ailleurs/erreurs")" = \
    "lapins-balayage: error: PROBAPROCREATION = 1.5: a probability must lie in [0, 1]" ] ||
    echouer "lapins-balayage's refusal of a bad grid: status $rc, $(cat "$prefixe/ailleurs/erreurs")"

# Without --dossier, the points' outputs go to build-balayage in the current folder.
(cd "$prefixe/ailleurs" && "$bin/lapins-balayage" NBRMOISEXPERIENECE=10 > sortie 2> erreurs) &&
    [ -d "$prefixe/ailleurs/build-balayage/points" ] || echouer "lapins-balayage's default folder: $(cat "$prefixe/ailleurs/erreurs")"

# What builds from the sources wants a checkout: refused up front, status 2.
for option in --reconstruire "--machines m.txt" --slurm; do
    # shellcheck disable=SC2086
    (cd "$prefixe/ailleurs" && "$bin/lapins-balayage" NBRMOISEXPERIENECE=10 $option > sortie 2> erreurs); rc=$?
    [ $rc -eq 2 ] && grep -q "^lapins-balayage: error: ${option%% *} builds from the sources" "$prefixe/ailleurs/erreurs" ||
        echouer "lapins-balayage $option: status $rc, $(cat "$prefixe/ailleurs/erreurs")"
done

# The installed sweep tool's help says its own defaults; the checkout's, its own.
aide=$(COLUMNS=1000 "$bin/lapins-balayage" --help)
grep -q "default: ./build-balayage, in the current folder" <<< "$aide" || echouer "the installed --help's --dossier: $aide"
grep -q "in the checkout" <<< "$aide" && echouer "the installed --help speaks of a checkout: $(grep "in the checkout" <<< "$aide")"
COLUMNS=1000 /usr/bin/python3 "$racine/tools/balayage.py" --help | grep -q "default: build-balayage in the checkout" ||
    echouer "the checkout's --help no longer says its default folder"

# The man pages: every section a Debian user looks for, every option of --help, every constant with
# this build's value, the other two commands; nothing of the machine that built them.
if [ "$pages" = ON ] && ! command -v man > /dev/null; then
    manquer "man pages as man shows them: man is not installed (apt-get install man-db)"
elif [ "$pages" = ON ]; then
    "$bin/lapins-experience" --description > "$prefixe/description.json"
    constantes=$(/usr/bin/python3 -c 'import json, sys
print("\n".join(c["nom"] + "=" + c["defaut"] for c in json.load(open(sys.argv[1]))["constantes"]))' "$prefixe/description.json")
    for commande in lapins lapins-experience lapins-balayage; do
        page=$prefixe/usr/share/man/man1/$commande.1.gz
        [ -f "$page" ] || { echouer "no $page"; continue; }
        # man's text, and the options as help2man tags them.
        texte=$(MANWIDTH=80 man --warnings -l "$page" 2> "$prefixe/avertissements" | col -b)
        [ -s "$prefixe/avertissements" ] && echouer "man's warnings on $commande.1: $(cat "$prefixe/avertissements")"
        sections=(NAME SYNOPSIS DESCRIPTION OPTIONS CONSTANTS "EXIT STATUS" EXAMPLES "SEE ALSO")
        [ $commande = lapins-experience ] && sections+=(SORTS)
        [ $commande = lapins-balayage ] && sections+=(FILES)
        for section in "${sections[@]}"; do
            grep -qx "$section" <<< "$texte" || echouer "$commande.1 has no $section"
        done
        for autre in lapins lapins-experience lapins-balayage; do
            [ $autre = $commande ] || sed -n '/^SEE ALSO$/,$p' <<< "$texte" | grep -q "$autre(1)" ||
                echouer "$commande.1's SEE ALSO does not name $autre"
        done
        etiquettes=$(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' | sed -n '/^\.TP$/{n;p}')
        for option in $("$bin/$commande" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' |
            grep -oE '(^|, )-{1,2}[a-zA-Z][-a-zA-Z]*' | sed 's/^, //'); do
            grep -qE -- "(^|, )$option( |,|$)" <<< "$etiquettes" || echouer "$commande.1 has no item for $option"
        done
        while read -r constante; do
            grep -qxF -- "$constante" <<< "$(sed 's/^\.BI \([A-Z]*=\) /\1/' <<< "$etiquettes")" ||
                echouer "$commande.1 does not list $constante"
        done <<< "$constantes"
        # Each example runs, in order, in a folder of its own page's, with the commands installed.
        mkdir "$prefixe/exemples-$commande"
        exemples=0
        while read -r exemple; do
            exemples=$((exemples + 1))
            (cd "$prefixe/exemples-$commande" && PATH=$bin:$PATH eval "$exemple" < /dev/null > sortie 2> erreurs) ||
                echouer "$commande.1's example '$exemple': $(tail -n 3 "$prefixe/exemples-$commande/erreurs")"
        done < <(zcat "$page" | sed -n '/^\.SH EXAMPLES/,/^\.SH/p' | sed -n '/^\.RS$/{n;p}' | sed 's/\\-/-/g')
        [ $exemples -gt 0 ] || echouer "$commande.1 has no example to run"
        machine="kernels: |revision [0-9a-f]{12}|$construction|$racine"
        grep -qE "$machine" <<< "$texte" && echouer "$commande.1 speaks of the machine that built it: $(grep -E "$machine" <<< "$texte")"
    done
else
    manquer "man pages: help2man was not found when this tree was configured (apt-get install help2man)"
fi

# The completion, loaded by bash-completion as an interactive shell loads it, for each kind of value.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    bash "$(dirname "$0")/completion.sh" "$prefixe/usr/share" "$bin" || echouer "the completion"
else
    manquer "bash completion: bash-completion is not installed (apt-get install bash-completion)"
fi

# The Debian package.
if command -v dpkg-deb > /dev/null; then
    (cd "$construction" && cpack -G DEB -B "$prefixe/paquet" > "$prefixe/journal" 2>&1) || { cat "$prefixe/journal"; echouer "cpack -G DEB"; }
    paquet=$(ls "$prefixe"/paquet/lapins_*.deb 2> /dev/null | head -n 1)
    if [ -n "$paquet" ]; then
        contenu=$(dpkg-deb -c "$paquet")
        for fichier in usr/bin/lapins usr/bin/lapins-experience usr/bin/lapins-balayage usr/share/lapins/tools/balayage/commande.py \
            usr/share/bash-completion/completions/lapins-experience usr/share/doc/lapins/copyright \
            usr/share/doc/lapins/changelog.gz usr/share/man/man1/lapins-balayage.1.gz; do
            grep -q " \./$fichier\$" <<< "$contenu" || echouer "the package lacks $fichier"
        done
        [ "$(dpkg-deb -f "$paquet" Package)" = lapins ] && dpkg-deb -f "$paquet" Depends | grep -q python3 ||
            echouer "the package's control: $(dpkg-deb -f "$paquet")"
        # As Debian checks its own packages: no error, no warning.
        if command -v lintian > /dev/null; then
            lintian --fail-on error,warning "$paquet" > "$prefixe/lintian" 2>&1 ||
                echouer "lintian on the package: $(grep -v '^N: ' "$prefixe/lintian")"
        else
            manquer "the package's check by lintian: lintian is not installed (apt-get install lintian)"
        fi
    else
        echouer "cpack made no lapins_*.deb"
    fi
else
    manquer "the Debian package: dpkg-deb is missing (apt-get install dpkg-dev)"
fi

[ $echecs -eq 0 ] || exit 1
if [ -n "$manque" ]; then
    [ "${CI:-}" = true ] && { echo "FAILED: CI needs every tool: $manque"; exit 1; }
    exit 77
fi
echo "installed and run from $prefixe/usr"
