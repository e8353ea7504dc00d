#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts QUELDRA BANTO.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF >/dev/null
cmake --build build-release --target queldra-banto
exec build-release/queldra-banto "$@"
