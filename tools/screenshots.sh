#!/usr/bin/env bash
# Starts the built DeskMain under a virtual X server on a fresh demo application folder, logs in
# through the login dialog, chooses the first withholding agent, enters the withholding
# sub-application and saves the screens as PNG files in <build>/screenshots: login.png,
# company.png, mainwindow.png, withholding.png (the screen is 1280 x 800; the clicks below are
# placed for it).
# Also mainmenu.png: the main window with its caption buttons and the main menu open.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}
out="$build/screenshots"
mkdir -p "$out"
work=$(mktemp -d /tmp/qelv-shots.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
password="shot-$RANDOM$RANDOM"
printf '%s\n' "$password" | "$build/bin/qelv-mkappfolder" "$work/app" >/dev/null
mkdir -m 700 "$work/run"

cat > "$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -u
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/run"
"$build/bin/DeskMain" --app-folder="$work/app" &
pid=\$!
sleep 3; import -window root "$out/login.png"
xdotool type --delay 20 "001"; xdotool key Tab
xdotool type --delay 20 "$password"; xdotool key Return
sleep 3; import -window root "$out/company.png"
xdotool key Return
sleep 4
# The bulletin window pops up at the first start: close it (its close button), then open the
# first group of the bar so that its function tree shows.
xdotool mousemove 943 194 click 1
sleep 1; xdotool mousemove 90 94 click 1
sleep 2; import -window root "$out/mainwindow.png"
# The main menu, opened in the caption strip at the banner's top right beside the caption buttons.
xdotool mousemove 1152 13 click 1
sleep 1; import -window root "$out/mainmenu.png"
xdotool key Escape
# The withholding group's caption, below the open first group: its main page docks in the view.
xdotool mousemove 90 166 click 1
sleep 4; import -window root "$out/withholding.png"
kill \$pid 2>/dev/null; wait \$pid 2>/dev/null
exit 0
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh"
echo "Saved: $out/login.png $out/company.png $out/mainwindow.png $out/mainmenu.png $out/withholding.png"
