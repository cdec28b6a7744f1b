#!/usr/bin/env bash
# The installed bash completion, loaded by bash-completion's own loader from
# SHARE/bash-completion/completions and run as bash runs it: each line is
# split into COMP_WORDS at COMP_WORDBREAKS as bash splits it ('=' and ':'
# words of their own), the completion function is called with the word
# readline replaces and the one before, and that word is replaced by the
# single candidate, as readline does. A table of lines, one or more per
# kind of value, and the line each becomes (or the candidates it offers).
#   completion.sh SHARE BIN
# (BIN: the installed commands, whose --help and --description the
# candidates are checked against)
set -u
share=$1 bin=$2
ici=$(mktemp -d)
trap 'rm -rf "$ici"' EXIT
# The files the candidates are made of, in the current folder; the lists to hold them against, beside it.
mkdir "$ici/travail" "$ici/travail/dossier" "$ici/listes"
touch "$ici"/travail/{monplan.toml,mois.csv,r.csv.manifeste.json,tornade.svg,docs.txt}
export LISTES=$ici/listes
cd "$LISTES" || exit 1

# What --help and --description list, one a line.
"$bin/lapins-experience" --description > description.json
python=/usr/bin/python3
liste() { "$python" -c 'import json, sys
d = json.load(open("description.json"))
print("\n".join(eval(sys.argv[1])))' "$1"; }
liste '[c["nom"] + "=" for c in d["constantes"]]' | sort > "$LISTES/constantes"
liste '[s["nom"] for s in d["sortes"]]' | sort > sortes
# The options of --help, in the column before their text: "-h, --help", "--jobs JOBS, -j JOBS".
options() {
    "$bin/$1" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' |
        grep -oE '(^|, )-{1,2}[a-zA-Z][-a-zA-Z]*' | sed 's/^, //' | sort
}
options lapins-experience > "$LISTES/options-experience"
options lapins-balayage > "$LISTES/options-balayage"
# The fan chart's columns: every count of the month rows.
liste '[c for s in d["sortes"] if s["nom"] == "mois" for c in s["colonnes"] if c not in ("replication", "mois")]' |
    sort > "$LISTES/colonnes"
ls -A ../travail > fichiers
cd ../travail || exit 1
BASH_COMPLETION_USER_DIR=$share/bash-completion bash --norc --noprofile -s << 'FIN'
source /usr/share/bash-completion/bash_completion
# readline's options for the candidates, which bash takes only while it runs a completion: kept here.
compopt() {
    local option
    for option; do
        [[ $option == nospace ]] && espace=""
        [[ $option == filenames ]] && fichiers=1
    done
    return 0
}
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }

# Splits the line as bash does: blanks separate words, and each run of the
# other characters of COMP_WORDBREAKS is a word of its own; a line that ends
# on such a run completes the empty word after it.
decouper() {
    mots=() courant=""
    local c sorte=mot i
    for ((i = 0; i < ${#1}; i++)); do
        c=${1:i:1}
        if [[ $c == [[:blank:]] ]]; then
            [[ -n $courant ]] && mots+=("$courant")
            courant="" sorte=blanc
        elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
            [[ $sorte == mot && -n $courant ]] && { mots+=("$courant"); courant=""; }
            courant+=$c sorte=coupure
        else
            [[ $sorte == coupure ]] && { mots+=("$courant"); courant=""; }
            courant+=$c sorte=mot
        fi
    done
    mots+=("$courant")
    remplace=$courant avant=${mots[${#mots[@]} - 2]-}
    if [[ $sorte == coupure ]]; then
        remplace="" # readline completes what follows the break
        avant=${mots[${#mots[@]} - 2]-}
    fi
}

# The candidates for the line, in COMPREPLY, and the line the single one makes.
completer() {
    local ligne=$1 commande=${1%% *} fonction
    decouper "$ligne"
    COMP_WORDS=("${mots[@]}") COMP_CWORD=$((${#mots[@]} - 1)) COMP_LINE=$ligne COMP_POINT=${#ligne}
    complete -p "$commande" &> /dev/null || _completion_loader "$commande"
    fonction=$(complete -p "$commande" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    COMPREPLY=() espace=" " fichiers=""
    "$fonction" "$commande" "$remplace" "$avant"
    complete=$ligne
    # A folder's name, as a file's, ends on a slash, the rest of its path still to type.
    [[ -n $fichiers && -d ${COMPREPLY[0]-} ]] && espace=/
    [[ ${#COMPREPLY[@]} -eq 1 ]] && complete=${ligne:0:${#ligne}-${#remplace}}${COMPREPLY[0]}$espace
}

# The line, and what it must become, a space after unless the value is still to type.
devient() {
    completer "$1"
    [[ ${#COMPREPLY[@]} -eq 1 && $complete == "$2" ]] ||
        echouer "'$1' becomes '$complete', not '$2' (candidates: ${COMPREPLY[*]-})"
}
# The line, and its candidates one a line, sorted (a file of them, or none).
offre() {
    completer "$1"
    local attendu=""
    [[ -n $2 ]] && attendu=$(sort "$2")
    [[ $(printf '%s\n' "${COMPREPLY[@]}" | grep . | sort) == "$attendu" ]] ||
        echouer "'$1' offers '${COMPREPLY[*]-}', not '${attendu//$'\n'/ }'"
}

# lapins-experience: a sort, then a file after SORTE=, nothing rewritten.
devient "lapins-experience --sortie mois=mon" "lapins-experience --sortie mois=monplan.toml "
devient "lapins-experience --sortie=mois=mon" "lapins-experience --sortie=mois=monplan.toml "
devient "lapins-experience --sortie mo" "lapins-experience --sortie mois "
offre "lapins-experience --sortie mois=" "$LISTES/fichiers"
offre "lapins-experience --sortie " "$LISTES/sortes"
# The constants as NAME=, then this build's value.
devient "lapins-experience NBRMOIS" "lapins-experience NBRMOISEXPERIENECE="
devient "lapins-experience NBRMOISEXPERIENECE=" "lapins-experience NBRMOISEXPERIENECE=100 "
devient "lapins-experience --graine 5 PROBAPROCREATION=0" "lapins-experience --graine 5 PROBAPROCREATION=0.25 "
offre "lapins-experience " "$LISTES/constantes"
# The options --help lists, and nothing for a key.
offre "lapins-experience -" "$LISTES/options-experience"
devient "lapins-experience --so" "lapins-experience --sortie "
offre "lapins-experience --graine " ""

# lapins-balayage: files for the file options, a folder for --dossier.
devient "lapins-balayage --plan mon" "lapins-balayage --plan monplan.toml "
devient "lapins-balayage --rejouer r.csv.m" "lapins-balayage --rejouer r.csv.manifeste.json "
devient "lapins-balayage --sensibilite tor" "lapins-balayage --sensibilite tornade.svg "
devient "lapins-balayage --regroupes moi" "lapins-balayage --regroupes mois.csv "
devient "lapins-balayage --csv=moi" "lapins-balayage --csv=mois.csv "
devient "lapins-balayage --dossier do" "lapins-balayage --dossier dossier/"
# The choices of the parser: the columns, graine.
offre "lapins-balayage --colonne-eventail " "$LISTES/colonnes"
devient "lapins-balayage --colonne-eventail femellesM" "lapins-balayage --colonne-eventail femellesMatures "
devient "lapins-balayage --regrouper " "lapins-balayage --regrouper graine "
devient "lapins-balayage --facettes=" "lapins-balayage --facettes=graine "
# Numbers and free text: nothing.
offre "lapins-balayage --jobs " ""
offre "lapins-balayage --seuil-quasi " ""
offre "lapins-balayage --slurm-options " ""
# The axes, then the defaults.
devient "lapins-balayage gr" "lapins-balayage graine="
devient "lapins-balayage NBRMOISEXPERIENECE=60,120 PROBAPROCREATION=" \
    "lapins-balayage NBRMOISEXPERIENECE=60,120 PROBAPROCREATION=0.25 "
# Only the options the parser accepts.
offre "lapins-balayage -" "$LISTES/options-balayage"
offre "lapins-balayage --ssh" ""

# lapins: its options alone.
offre "lapins --" <(printf '%s\n' --help --version)
offre "lapins " ""

# Where '=' does not break words, the part before it stays in each candidate.
COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}
devient "lapins-experience --sortie mois=mon" "lapins-experience --sortie mois=monplan.toml "
devient "lapins-experience NBRMOISEXPERIENECE=" "lapins-experience NBRMOISEXPERIENECE=100 "
devient "lapins-balayage --csv=moi" "lapins-balayage --csv=mois.csv "

[ $echecs -eq 0 ] || exit 1
FIN
statut=$?
[ $statut -eq 0 ] && echo "the completion of every kind of value, as bash runs it"
exit $statut
