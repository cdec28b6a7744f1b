#!/usr/bin/env bash
# Remakes the figures' fixtures: what lapins-experience wrote for a few
# sweeps' points, one file per output and point, and points.csv, which says
# which point each file is (its constants beside the defaults, and its key).
#   tools/tests/figures/refaire.sh build/lapins-experience
set -euo pipefail
experience=$(realpath "$1")
ici=$(dirname "$(realpath "$0")")
cd "$ici"
rm -rf -- */ points.csv
echo "jeu,nom,constantes,graine,secondes" > points.csv
point() { # set, name, key (/ between words), constants...
    local jeu=$1 nom=$2 graine=$3
    shift 3
    mkdir -p "$jeu"
    local debut fin
    debut=$(date +%s.%N)
    "$experience" "$@" --graine "${graine//\//,}" --sortie resume="$jeu/$nom.resume.csv" \
        --sortie replications="$jeu/$nom.replications.csv" --sortie mois="$jeu/$nom.mois.csv" \
        --sortie rapport="$jeu/$nom.rapport.txt" --sortie theorie="$jeu/$nom.theorie.csv" \
        --sortie croissance="$jeu/$nom.croissance.csv"
    fin=$(date +%s.%N)
    echo "$jeu,$nom,$*,$graine,$(printf '%.3f' "$(echo "$fin - $debut" | bc)")" >> points.csv
}
# The README's sweep: a negative lower bound at 0.1, no interval at 0.05.
for p in 0.05 0.1 0.15 0.2 0.25; do
    point readme "p$p" 0x123/0x234/0x345/0x456 NBRMOISEXPERIENECE=120 PROBAPROCREATION=$p
done
# Two constants' values, two keys each.
for g in 1 2; do
    for p in 0.1 0.2; do
        point graines "p$p-g$g" "$g" NBRMOISEXPERIENECE=120 PROBAPROCREATION=$p
    done
done
# Fourteen small points: more than a fan chart shows.
for p in 0.1 0.12 0.14 0.16 0.18 0.2 0.22 0.24 0.26 0.28 0.3 0.32 0.34 0.36; do
    point quatorze "p$p" 0x123/0x234/0x345/0x456 NBREXECUTIONSPOURSTATISTIQUEFIABLE=8 NBRMOISEXPERIENECE=36 PROBAPROCREATION=$p
done
# The graines set serves the summary plot: its months are not needed.
rm graines/*.mois.csv
