#!/usr/bin/env bash
# DeskMain from the command line, as a new user meets it: its usage, and a start without an
# application folder or without a display. Nothing here needs a display.
#   command_line_test.sh DESKMAIN
set -u
deskmain=$1
work=$(mktemp -d /tmp/qelv-cli.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs DeskMain in a clean environment (no display unless the case adds one), at most 30 s.
run() {
  env -i HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin \
    "$@" >"$work/out" 2>"$work/err"
  status=$?
}

expect() { # case, wanted status, file, text...
  local name=$1 want=$2 file=$3; shift 3
  [ "$status" = "$want" ] || fail "$name: exit status $status, not $want"
  for text in "$@"; do
    grep -qF -- "$text" "$work/$file" || fail "$name: no \"$text\" in $file: $(cat "$work/$file")"
  done
}

mkdir -m 700 "$work/home" "$work/run"
folder="$work/data/qelv-demo"

run timeout 30 "$deskmain" --help
expect "--help" 0 out "Usage: DeskMain [--app-folder=FOLDER]" "$folder" "qelv-mkappfolder FOLDER" \
  "CZY_DM=CODE" "PWD=PASSWORD" "DLCS_NAME"
[ -s "$work/err" ] && fail "--help wrote to standard error: $(cat "$work/err")"

run timeout 30 "$deskmain" -h
expect "-h" 0 out "Usage: DeskMain"

run timeout 30 "$deskmain"
expect "no folder" 1 err "DeskMain found no application folder at $folder (there is no such folder)." \
  "    qelv-mkappfolder $folder"
[ -d "$folder" ] && fail "no folder: DeskMain made $folder"

mkdir -p "$work/empty"
run timeout 30 "$deskmain" --app-folder="$work/empty"
expect "empty folder" 1 err "no application folder at $work/empty (the folder holds no ErrorMsg.erm" \
  "qelv-mkappfolder $work/empty"

# A platform that shows nothing to anyone: the text only, no dialog waiting for a click.
run timeout 30 env QT_QPA_PLATFORM=offscreen "$deskmain" --app-folder="$work/empty"
expect "offscreen" 1 err "no application folder at $work/empty"

# An application folder, but no display: said so instead of Qt's abort.
mkdir -p "$work/app/AppComs/Main" && touch "$work/app/ErrorMsg.erm"
run timeout 30 "$deskmain" --app-folder="$work/app"
expect "no display" 1 err "DeskMain needs a display" "xvfb-run"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all command-line checks passed"
