#!/usr/bin/env bash
# Configure-time checks of the experiment constants: each case is the -D
# options and the text the check must print, or "ok" and the definition the
# value must become.
set -u
script=$1
echecs=0
while IFS='|' read -r options attendu; do
    [ -z "$options" ] && continue
    # shellcheck disable=SC2086
    sortie=$(cmake $options -P "$script" 2>&1); rc=$?
    case $attendu in
    ok\ *) [ $rc -eq 0 ] && grep -qF -- "${attendu#ok }" <<< "$sortie" ;;
    *) [ $rc -ne 0 ] && grep -qF -- "$attendu" <<< "$sortie" ;;
    esac || { echo "FAILED: $options (status $rc): $sortie"; echecs=$((echecs + 1)); }
done <<'CAS'
-DNBRMOISEXPERIENECE=abc|NBRMOISEXPERIENECE = 'abc'
-DNBRMOISEXPERIENECE=-5|NBRMOISEXPERIENECE = '-5'
-DNBRBEBESLAPINSINITIAUX=3.5|NBRBEBESLAPINSINITIAUX = '3.5'
-DNBREXECUTIONSPOURSTATISTIQUEFIABLE=0|NBREXECUTIONSPOURSTATISTIQUEFIABLE = 0
-DNBRMOISEXPERIENECE=99999999999|NBRMOISEXPERIENECE = 99999999999: too large
-DMINPETITS=7 -DMAXPETITS=3|MINPETITS = 7 exceeds MAXPETITS = 3
-DMAXPETITS=100001|MAXPETITS = 100001: a litter of at most 100000
-DPROBAPROCREATION=1.5|PROBAPROCREATION = 1.5: a probability must lie in [0, 1]
-DPROBASEXEFEMININ=-0.1|PROBASEXEFEMININ = '-0.1'
-DPROBASEXEFEMININ=nan|PROBASEXEFEMININ = 'nan'
-DPROBAPROCREATION=0.05|ok LAPINS_PROBAPROCREATION=0.05f
-DPROBASEXEFEMININ=1|ok LAPINS_PROBASEXEFEMININ=1.0f
-DNBRMOISEXPERIENECE=0180|ok LAPINS_NBRMOISEXPERIENECE=180
-DMINPETITS=4 -DMAXPETITS=4|ok LAPINS_MAXPETITS=4
|ok LAPINS_NBRMOISEXPERIENECE=100;LAPINS_MINPETITS=3
CAS
[ $echecs -eq 0 ] && echo "all parameter checks as expected"
exit $echecs
