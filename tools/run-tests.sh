#!/usr/bin/env bash
# Set-up (every package, every target: the tests too), then the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
echo "run-tests: running the whole suite (ctest)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
