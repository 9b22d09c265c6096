#!/usr/bin/env bash
# Starts the built DeskMain under a virtual X server on a fresh demo application folder, logs in
# through the login dialog, chooses the first withholding agent, enters the withholding
# sub-application and saves the screens as PNG files in <build>/screenshots: login.png,
# company.png, mainwindow.png, withholding.png (the screen is 1280 x 800; the clicks below are
# placed for it).
# Also mainmenu.png: the main window with its caption buttons and the main menu open; and the
# withholding start-up against the bureau test server, which answers after a pause so each step
# can be seen: startup-firstuse.png (the first-use question), startup-status.png (the status
# window while the server is tested), startup-progress-6021.png and startup-progress-6002.png
# (the progress window's tasks), startup-result.png (the result window). Last backup.png: the
# withholding tree's backup and restore page open as a tab. Then addmonth-dialog.png and
# addmonth.png: the main page's add-month dialog and the page with the added month;
# registration.png and registration-error.png: the agent registration window of the second agent,
# which has none in the withholding database, filled with the company's code and name, and naming
# a wrong field; company2.png: the second agent's main page once it registered; skin-font.png:
# the withholding main page in another skin scheme, the demo's with a serif font of size 10.
# Last the journey's screens (business-*.png, month-*.png, pages-*.png with the close question
# and the PDF file dialog in Chinese, company2-*.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}
out="$build/screenshots"
mkdir -p "$out"
work=$(mktemp -d /tmp/qelv-shots.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
password="shot-$RANDOM$RANDOM"
# The bureau test server with the demo's answers, 2.5 s per answer, on a free port; the demo folder
# names it for the exchange and the shell's network test.
"$build/bin/bureau_server" --port 0 --answers "$root/tests/bureau/demo" --delay 2500 \
  >"$work/bureau.out" 2>&1 &
bureau=$!
trap 'kill $bureau 2>/dev/null; wait $bureau 2>/dev/null; rm -rf -- "$work"' EXIT
for _ in $(seq 1 50); do grep -q /bureau "$work/bureau.out" && break; sleep 0.1; done
port=$(sed -n 's#.*:\([0-9]*\)/bureau.*#\1#p' "$work/bureau.out")
printf '%s\n' "$password" | "$build/bin/qelv-mkappfolder" "$work/app" --bureau-port="$port" >/dev/null
mkdir -m 700 "$work/run"

# The start of every session script: DeskMain on the demo folder, its process id in $pid, and
# waitfor TITLE, which waits up to 15 s for a visible window of that title.
session_head() {
  cat <<SESSION
#!/usr/bin/env bash
set -u
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/run"
waitfor() { for _ in \$(seq 1 150); do xdotool search --onlyvisible --name "\$1" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
"$build/bin/DeskMain" --app-folder="$work/app" &
pid=\$!
SESSION
}

{
  session_head
  cat <<SESSION
sleep 3; import -window root "$out/login.png"
xdotool type --delay 20 "001"; xdotool key Tab
xdotool type --delay 20 "$password"; xdotool key Return
sleep 3; import -window root "$out/company.png"
xdotool key Return
sleep 4
# Open the first group of the bar so that its function tree shows (no bulletin window pops up:
# the demo has no bulletin module).
xdotool mousemove 90 94 click 1
sleep 2; import -window root "$out/mainwindow.png"
# The main menu, opened in the caption strip at the banner's top right beside the caption buttons.
xdotool mousemove 1152 13 click 1
sleep 1; import -window root "$out/mainmenu.png"
xdotool key Escape
# The withholding group's caption, below the open first group: its main page docks in the view.
xdotool mousemove 90 166 click 1
# Its start-up: the first-use question, answered with its left button; the status window; the
# progress window's two tasks; the result window, closed; then the page.
waitfor "确认信息"; sleep 0.5; import -window root "$out/startup-firstuse.png"
eval "\$(xdotool search --onlyvisible --name "确认信息" getwindowgeometry --shell | head -5)"
xdotool mousemove \$((X + WIDTH / 2 - 40)) \$((Y + HEIGHT - 18)) click 1
sleep 1.2; import -window root "$out/startup-status.png"
waitfor "^数据通讯\$"; sleep 1; import -window root "$out/startup-progress-6021.png"
sleep 2.5; import -window root "$out/startup-progress-6002.png"
waitfor "数据通讯结果信息"; sleep 0.5; import -window root "$out/startup-result.png"
xdotool key Escape
sleep 3; import -window root "$out/withholding.png"
# The tree's folder 系统维护 (below 纳税人信息, 填写报表, 申报, 缴款 and 补录历史数据), then its
# function 数据备份与恢复: the page opens as a tab.
xdotool mousemove 72 257 click 1
sleep 1; xdotool mousemove 96 279 click 1
sleep 3; import -window root "$out/backup.png"
kill \$pid 2>/dev/null; wait \$pid 2>/dev/null
exit 0
SESSION
} >"$work/session.sh"
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh"
echo "Saved: $out/login.png $out/company.png $out/mainwindow.png $out/mainmenu.png $out/withholding.png"
echo "       $out/startup-*.png $out/backup.png"

# A further session of DeskMain on the same folder: logs in, chooses the agent with the keys given
# (Return: the first, "Down Return": the second), opens the withholding group and runs the steps
# read from standard input (as in session.sh, with waitfor, $X ... from xdotool, and $pid).
session() {
  local name=$1 keys=$2
  {
    session_head
    cat <<SESSION
sleep 3
xdotool type --delay 20 "001"; xdotool key Tab
xdotool type --delay 20 "$password"; xdotool key Return
sleep 3; xdotool key $keys
sleep 4; xdotool mousemove 90 122 click 1
SESSION
    cat
    printf '%s\n' 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' 'exit 0'
  } >"$work/$name.sh"
  chmod +x "$work/$name.sh"
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/$name.sh"
}

# The first agent's main page, a month added with "增加未申报月份": the dialog, centred
# (addmonth-dialog.png); after the note about the back-entry is confirmed, the page with the new
# month scrolled into sight (addmonth.png).
session addmonth Return <<STEPS
waitfor "数据通讯结果信息"; sleep 0.5; xdotool key Escape
sleep 3; xdotool mousemove 773 574 click 1
waitfor "选择月份"; sleep 0.5; import -window root "$out/addmonth-dialog.png"
eval "\$(xdotool search --onlyvisible --name "选择月份" getwindowgeometry --shell | head -5)"
xdotool mousemove \$((X + WIDTH - 153)) \$((Y + 125)) click 1
waitfor "确认信息"; sleep 0.5
eval "\$(xdotool search --onlyvisible --name "确认信息" getwindowgeometry --shell | head -5)"
xdotool mousemove \$((X + WIDTH / 2 - 40)) \$((Y + HEIGHT - 18)) click 1
sleep 1; xdotool key Escape
sleep 1; import -window root "$out/addmonth.png"
STEPS

# The second agent has no agent row in the withholding database: entering the sub-application
# with it opens the registration window, filled from the company (registration.png); a wrong code
# is named (registration-error.png); put right, the agent registers and its main page shows
# (company2.png).
session register "Down Return" <<STEPS
waitfor "扣缴义务人登记"; sleep 0.5; import -window root "$out/registration.png"
xdotool key ctrl+a; xdotool type --delay 20 "3101-04"; xdotool key Return
sleep 0.5; import -window root "$out/registration-error.png"
xdotool key ctrl+a; xdotool type --delay 20 "310104000000002"; xdotool key Return
sleep 4; import -window root "$out/company2.png"
STEPS

# Another skin scheme, the demo's own with another font (a serif face, larger), chosen in the user
# configuration: the withholding main page in it (skin-font.png).
awk 'BEGIN { RS = "\r\n"; ORS = "\r\n" }
     /^\[/ { on = ($0 == "[SkinScheme_Tradition]") }
     on && /^\[/ { print "[SkinScheme_Serif]"; next }
     on && /^FontName=/ { print "FontName=DejaVu Serif"; next }
     on && /^FontSize=/ { print "FontSize=10"; next }
     on { print }' "$work/app/AppComs/Main/SysConfig.ini" >"$work/scheme.ini"
cat "$work/scheme.ini" >>"$work/app/AppComs/Main/SysConfig.ini"
sed -i 's/^CurrentSkinScheme=.*/CurrentSkinScheme=SkinScheme_Serif\r/' "$work/app/AppComs/Main/UserConfig.ini"
session skin Return <<STEPS
waitfor "数据通讯结果信息"; sleep 0.5; xdotool key Escape
sleep 3; import -window root "$out/skin-font.png"
STEPS
echo "       $out/addmonth-dialog.png $out/addmonth.png $out/registration.png"
echo "       $out/registration-error.png $out/company2.png $out/skin-font.png"

# The month's work through the business pages, as the journey test clicks it in DeskMain's
# windows on a demo folder of its own: business-*.png (a taxpayer, the wage and bonus reports)
# and month-*.png (declared, deducted, a correction, back-entry, audited, penalty, payment).
[ -x "$build/tests/journey_tests" ] || QELV_BUILD_DIR=$build "$root/tools/build.sh" journey_tests >/dev/null
QELV_SOURCE_DIR="$root" QELV_BIN_DIR="$build/bin" QELV_JOURNEY_SHOTS="$out" \
  xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" \
  "$build/tests/journey_tests" --gtest_brief=1 >"$work/journey.out" 2>&1 ||
  { echo "The journey's screens could not be made:" >&2; tail -20 "$work/journey.out" >&2; exit 1; }
echo "       $out/business-*.png $out/month-*.png $out/pages-*.png $out/company2-*.png"
