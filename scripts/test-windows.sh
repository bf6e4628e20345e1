#!/usr/bin/env bash
# Runs the end-to-end tests of the native build on the Windows programs, under
# Wine in a scratch prefix and without a display: a factor found by every
# program, a stop with its checkpoint and the restart from it, the settings
# listing.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
export WINEPREFIX=$(mktemp -d)
export WINEDEBUG=-all
export DISPLAY=
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1 || true

filter='EndToEnd.EveryProgramFindsAFactorOfItsOwnBase:EndToEnd.FirstSignalStopsAfterTheClassAndTheNextRunContinues:EndToEnd.SettingsListing:EndToEnd.DoubleMersenneFactorOfMM31:EndToEnd.WindowsLineEnds'
for arch in x86_64 i686; do
  if [ $arch = x86_64 ]; then runner=/usr/lib/wine/wine64; else runner=/usr/lib/wine/wine; fi
  echo "== Windows $arch under Wine"
  ZORV_TEST_PROGRAM_DIR="$build-win-$arch" ZORV_TEST_PROGRAM_SUFFIX=.exe ZORV_TEST_PROGRAM_RUNNER=$runner \
    "$build/tests/driver/e2e_test" --gtest_filter="$filter"
done
