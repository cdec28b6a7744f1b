#!/usr/bin/env bash
# A build configured with other constants runs them in lapins-experience
# as in lapins: the same report with no argument, and its description and
# help give the configured values.
#   configuree.sh [LAPINS LAPINS_EXPERIENCE "CONSTANTES"]...
set -u
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }
sansPied() { sed '/^Compilation effectuée le /,$d'; }
while [ $# -ge 3 ]; do
    lapins=$1 experience=$2 constantes=$3
    shift 3
    nom="$(basename "$experience") ($constantes)"
    cmp -s <("$lapins" | sansPied) <("$experience" | sansPied) || echouer "$nom: not the report of $(basename "$lapins")"
    description=$("$experience" --description) || echouer "$nom: --description"
    aide=$("$experience" --help) || echouer "$nom: --help"
    # Each value as configured, to the same number: the configure step may
    # spell it otherwise (1.0 for 1, 100 for 0100).
    manque=$(/usr/bin/python3 -c 'import decimal, json, re, sys
description, aide = json.loads(sys.argv[1]), sys.argv[2]
valeurs = {c["nom"]: c["defaut"] for c in description["constantes"]}
for affectation in sys.argv[3].split():
    nom, valeur = affectation.split("=")
    donnee = decimal.Decimal(valeur)
    dans_aide = re.search(rf"^ +{nom}=(\S+)$", aide, re.M)
    if decimal.Decimal(valeurs[nom]) != donnee or not dans_aide or decimal.Decimal(dans_aide[1]) != donnee:
        print(nom, "description", valeurs[nom], "help", dans_aide and dans_aide[1])' "$description" "$aide" "$constantes")
    [ -z "$manque" ] || echouer "$nom: not the configured values: $manque"
done
[ $echecs -eq 0 ] && echo "configured builds run their own constants"
exit $echecs
