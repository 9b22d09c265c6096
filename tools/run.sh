#!/usr/bin/env bash
# Sets everything up and starts DeskMain on a demo application folder: installs what is missing,
# builds, makes the demo folder when there is none, starts the local bureau test server when it
# is built, and runs DeskMain until it ends. Extra arguments go to DeskMain.
#
#   QELV_APP_FOLDER   the application folder (default: ~/.local/share/qelv-demo)
#   QELV_BUREAU_PORT  port of the bureau test server (default: 18080); a new demo folder names it
#                     for the exchange and for the shell's network test, so the status bar shows
#                     the network connected while the server runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}
app=${QELV_APP_FOLDER:-${XDG_DATA_HOME:-$HOME/.local/share}/qelv-demo}
port=${QELV_BUREAU_PORT:-18080}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  cat >&2 <<MSG
There is no display (DISPLAY and WAYLAND_DISPLAY are not set), so DeskMain cannot show its windows.
Nothing was installed or built. Run it under a virtual X server instead, for example:

    xvfb-run -a -s "-screen 0 1280x800x24" tools/run.sh

(xvfb-run comes with the xvfb package, which tools/bootstrap.sh installs with the others.)
MSG
  exit 1
fi

if [ ! -x "$build/bin/DeskMain" ]; then
  # Building the programs without a compiler cache, measured on clean copies of the sources: one
  # core 14.0 min and three cores 7.4 min on a loaded 8-core machine, six cores 3 min 42 s on an
  # idle one. About 30 % of the work does not spread over cores (configuring, linking, the largest
  # batches), so on an idle current x86-64 machine it takes about 2.5 minutes plus 6.5 minutes
  # shared by the cores: 9 on one core, 6 on two, 4 on six.
  cores=$(nproc)
  tenths=$(( 25 + 65 / cores ))
  minutes=$(( (tenths + 5) / 10 ))
  cat <<MSG
This is the first run: DeskMain, its modules and tools are built first (into $build).
On this machine ($cores cores) that takes about $minutes minutes when it is otherwise idle (about 9
on one core, 6 on two), after any missing packages are installed. Later runs start DeskMain at
once.
MSG
fi

"$root/tools/bootstrap.sh"
# The program, its modules, its tools and the bureau test server; not the tests and benchmarks.
QELV_BUILD_DIR=$build "$root/tools/build.sh" programs

if [ ! -f "$app/AppComs/Main/SysConfig.ini" ]; then
  if [ ! -x "$build/bin/qelv-mkappfolder" ]; then
    echo "qelv-mkappfolder was not built; cannot make the demo folder $app" >&2
    exit 1
  fi
  echo "Making the demo application folder $app"
  "$build/bin/qelv-mkappfolder" "$app" --bureau-port="$port"
fi

server_pid=
cleanup() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -x "$build/bin/bureau_server" ]; then
  # With the demo agent's answers where the fixtures have another agent's.
  "$build/bin/bureau_server" --port "$port" --answers "$root/tests/bureau/demo" &
  server_pid=$!
  echo "Bureau test server on port $port (process $server_pid)"
fi

"$build/bin/DeskMain" --app-folder="$app" "$@"
