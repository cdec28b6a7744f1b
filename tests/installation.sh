#!/usr/bin/env bash
# cmake --install into a scratch prefix, and the commands run from there:
# the programs, the sweep tool on the installed lapins-experience (no
# build), the man pages, the bash completion; then cpack's Debian package.
#   installation.sh BUILD_TREE MAN_PAGES(ON|OFF)
# A tool missing outside CI skips what needs it, with status 77 and a line
# saying which; CI (CI=true) needs them all.
set -u
construction=$1 pages=$2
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

# The man pages, from --help: every option of each command.
if [ "$pages" = ON ]; then
    texte() { sed 's/\\-/-/g' "$prefixe/usr/share/man/man1/$1.1" 2> /dev/null; }
    for commande in lapins lapins-experience lapins-balayage; do
        texte $commande | grep -q "^\.TH ${commande^^} \"1\" .* \"$commande [0-9]" && texte $commande | grep -q -- '--version' ||
            echouer "the man page of $commande: $(texte $commande | head -n 2)"
    done
    texte lapins-experience | grep -q -- '--sortie' || echouer "--sortie in lapins-experience.1"
    texte lapins-balayage | grep -q -- '--reprendre' || echouer "--reprendre in lapins-balayage.1"
else
    manquer "man pages: help2man was not found when this tree was configured (apt-get install help2man)"
fi

# The completion, with bash-completion's helpers, as an interactive shell loads it.
completer() { # the line so far, as words; prints the candidates, one a line
    PATH=$bin:$PATH bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]-}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$prefixe/usr/share/bash-completion/completions/$1" "$@"
}
if [ -f /usr/share/bash-completion/bash_completion ]; then
    [ "$(completer lapins-experience NBRMOIS)" = "NBRMOISEXPERIENECE=" ] || echouer "completion of NBRMOIS: $(completer lapins-experience NBRMOIS)"
    [ "$(completer lapins-experience --sortie rep)" = "replications" ] ||
        echouer "completion of --sortie rep: $(completer lapins-experience --sortie rep)"
    [ "$(completer lapins-experience --s)" = "--sortie" ] || echouer "completion of --s"
    [ "$(completer lapins-balayage gr)" = "graine=" ] || echouer "completion of lapins-balayage gr: $(completer lapins-balayage gr)"
    completer lapins-balayage --rep | grep -qx -- --reprendre || echouer "completion of lapins-balayage --rep"
    # Every constant of the table, and the sorts --help lists.
    noms=$("$bin/lapins-experience" --description | /usr/bin/python3 -c 'import json, sys
print("\n".join(c["nom"] + "=" for c in json.load(sys.stdin)["constantes"]))' | sort)
    [ "$(completer lapins-experience '' | grep '=$' | sort)" = "$noms" ] || echouer "the constants completed"
    sortes=$("$construction/lapins-experience" --help | sed -n 's/^ \{23\}\([a-z]\+\)  .*/\1/p' | sort)
    [ "$(completer lapins-experience --sortie '' | sort)" = "$sortes" ] || echouer "the sorts completed are not --help's: $sortes"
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
            usr/share/bash-completion/completions/lapins-experience; do
            grep -q " \./$fichier\$" <<< "$contenu" || echouer "the package lacks $fichier"
        done
        [ "$(dpkg-deb -f "$paquet" Package)" = lapins ] && dpkg-deb -f "$paquet" Depends | grep -q python3 ||
            echouer "the package's control: $(dpkg-deb -f "$paquet")"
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
