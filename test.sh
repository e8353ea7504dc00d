#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
# Extra CMake options may come in QUELDRA_CMAKE_ARGS (CI turns warnings into errors with it); arguments go
# to ctest (e.g. `./test.sh -L core` for the fast core tests alone).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# shellcheck disable=SC2086
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${QUELDRA_CMAKE_ARGS:-} >/dev/null
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j2 "$@"
