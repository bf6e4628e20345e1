#!/usr/bin/env bash
# Runs zorv-tiq3 on the CPU device in a scratch folder.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$build/zorv-tiq3"
