#!/usr/bin/env bash
# The sample job: zorv-tiq3 on the CPU device, in a scratch folder, with a
# work file of two narrow assignments around published factors (one of the
# generalized Fermat number 3^(2^126)+1, one of MM31). Each is found within
# seconds; results.txt is shown at the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cat > worktodo.txt <<'WORK'
// bit level 130 of k*2^127+1: k from 4 to 7
FermatFactor=127,129,130
// k around 20269004 of MM31
MMFactor=31,20269000,20269010
WORK
"$build/zorv-tiq3"
echo
echo "results.txt:"
cat results.txt
