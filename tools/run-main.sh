#!/usr/bin/env bash
# Set-up, then the main job: a headless cleaning of a fresh demo machine inside the build tree,
# with HOME and the XDG folders inside the build tree too, printing each task-log row.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

demo="$PWD/build/demo"
./build/nimbrel-demo "$demo" >/dev/null
export HOME="$demo/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
exec ./build/nimbrel --clean --machine "$demo/machine"
