#!/usr/bin/env bash
# Set-up, then the main job on a fresh demo machine inside the build tree, with HOME and the XDG
# folders inside the build tree too: the window when a display is present, otherwise the headless
# cleaning, printing each task-log row. Builds only the program and the demo generator (the tests
# are built by tools/run-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh nimbrel nimbrel-demo

demo="$PWD/build/demo"
echo "run-main: making a fresh demo machine and sandboxed home in $demo"
./build/nimbrel-demo "$demo" >/dev/null
export HOME="$demo/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    echo "run-main: starting the window: nimbrel --machine $demo/machine"
    exec ./build/nimbrel --machine "$demo/machine"
fi
echo "run-main: no display: the headless cleaning: nimbrel --clean --machine $demo/machine"
exec ./build/nimbrel --clean --machine "$demo/machine"
