#!/usr/bin/env bash
# Window tests of the shell under a private Xvfb display (chosen by Xvfb itself,
# so tests run in parallel) with openbox as window manager.
#
#   run_window_test.sh bridge  SHELL_TEST_EXE SCRIPT ARTIFACT_DIR
#       runs the injected bridge test, then checks size, position, frame, title,
#       icon and fixed size with X tools, drags the window and takes a screenshot
#   run_window_test.sh storage SHELL_TEST_EXE SCRIPT
#       two runs: local storage survives a restart, window_close ends the process with 0
#   run_window_test.sh script  SHELL_TEST_EXE SCRIPT
#       one run of a script that prints "N passed, N failed" and ends the process
#   run_window_test.sh picker  SHELL_TEST_EXE SCRIPT
#       the folder picker opened by a click on the page and answered with keys:
#       cancelled, the home folder, folders typed into its location bar
#       (see folder_picker_input_test.js)
#   run_window_test.sh player  SHELL_TEST_EXE SCRIPT DRAG_SOURCE_EXE ARTIFACT_DIR
#       what a player may do to make the window leave its page: keys, context
#       menus, a file dropped from another program (see stays_on_page_test.js)
set -uo pipefail
mode=$1 exe=$2 script=$3 artifacts=${4:-}
if [ "$mode" = player ]; then drag_source=$4 artifacts=$5; fi

work=$(mktemp -d)
pids=()
cleanup() {
  # The launcher first, the display last, so nothing loses its display while running.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok   $*"; }
fail_check() { echo "FAIL $*"; failures=$((failures + 1)); }

# Private display and home.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
# A loaded machine (ctest -j) may take a while to start either server: wait up
# to 30 s for each, and say so when one never comes up.
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
mkdir -p "$HOME"

# Under heavy load openbox has been seen to fail at once to open the display
# that Xvfb had just announced; it is then started again.
wm_up=
for attempt in 1 2 3; do
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  pids+=($wm)
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { wm_up=1; break; }
    kill -0 $wm 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$wm_up" ] && break
done
[ -n "$wm_up" ] || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

# GTK reports a misuse of itself on standard error ("Gtk-CRITICAL **: ...") and
# goes on; no window test lets one pass.
no_gtk_criticals() {  # output files of the launcher
  local lines
  lines=$(grep -hE '[A-Za-z]+-CRITICAL \*\*' "$@")
  [ -z "$lines" ] && return 0
  echo "FAIL GTK reported a misuse:"
  echo "$lines" | sed 's/^/    /'
  return 1
}

# Waits until the file has a line matching the pattern or the process has ended.
wait_for_line() {  # file pattern pid seconds
  local end=$((SECONDS + $4))
  while [ $SECONDS -lt $end ]; do
    grep -qE "$2" "$1" && return 0
    kill -0 "$3" 2>/dev/null || { grep -qE "$2" "$1"; return; }
    sleep 0.1
  done
  return 1
}

if [ "$mode" = script ]; then
  timeout 120 "$exe" "$script" >"$work/app.out" 2>&1
  code=$?
  grep -v '^ℹ' "$work/app.out"
  grep -qE '^[0-9]+ passed, 0 failed$' "$work/app.out" && [ $code -eq 0 ] && no_gtk_criticals "$work/app.out"
  exit
fi

if [ "$mode" = storage ]; then
  for run in 1 2; do
    "$exe" "$script" >"$work/run$run.out" 2>&1 &
    app=$!
    for _ in $(seq 600); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
    if kill -0 $app 2>/dev/null; then
      fail_check "run $run: window_close did not end the process"; kill $app
    else
      wait $app; code=$?
      [ $code -eq 0 ] && pass "run $run: window_close ends the process with exit code 0" \
                      || fail_check "run $run: exit code $code"
    fi
    cat "$work/run$run.out" | grep -v '^ℹ' | sed 's/^/    /'
  done
  grep -qx 'first_launch=null' "$work/run1.out" && pass "fresh home: no first_launch" || fail_check "run 1 storage"
  grep -qx 'first_launch=false' "$work/run2.out" && pass "local storage kept across a restart" \
                                               || fail_check "run 2 did not see the stored first_launch"
  no_gtk_criticals "$work/run1.out" "$work/run2.out" || failures=$((failures + 1))
  echo "$failures failed"
  [ $failures -eq 0 ]
  exit
fi

geometry() {  # prints "x y width height" of the window
  xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# Starts the launcher with the script and waits for its "ready" line; sets app,
# win and the window's position x, y.
start_until_ready() {
  "$exe" "$script" >"$work/app.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for_line "$work/app.out" '^ready$' $app 60 || { cat "$work/app.out"; echo "the page did not get ready"; exit 1; }
  win=$(xdotool search --name '^Velmora Game Launcher$' | head -1)
  read -r x y _ _ < <(geometry)
}

if [ "$mode" = picker ]; then
  start_until_ready
  # Each run opens the picker with a click and answers it as a player would, with
  # xdotool commands separated by "|": Escape cancels; Alt+Home goes to the home
  # folder and Return takes it; "/" or "~" typed on the file list opens the
  # location bar with that text, and Return takes the folder typed there; Ctrl+L
  # opens the bar too, but from the Recent view GTK then has no folder to go on
  # from and takes no typed folder, so that run ends with Escape. The picker
  # opens in its Recent view, where the bar is revealed only after the key that
  # asks for it: what is typed at once must neither be lost nor make GTK
  # complain. The typed folders are empty, so the bar completes nothing at the end.
  mkdir -p "$HOME/typed" "$HOME/picked"
  runs=('key Escape'
        'key --delay 500 alt+Home Return'
        "type $HOME/typed/|sleep 0.5|key Return"
        'type ~/picked/|sleep 0.5|key Return'
        'key ctrl+l type ~/|sleep 0.5|key --delay 500 Escape Escape')
  expected=(null "\"$HOME\"" "\"$HOME/typed\"" "\"$HOME/picked\"" null)
  answered() { [ "$(grep -c '^answered ' "$work/app.out")" -ge $opened ]; }
  opened=0
  for run in "${runs[@]}"; do
    xdotool mousemove $((x + 200)) $((y + 330)) click 1
    opened=$((opened + 1))
    for _ in $(seq 300); do [ "$(grep -c '^picker open$' "$work/app.out")" -ge $opened ] && break; sleep 0.1; done
    sleep 0.5
    IFS='|' read -ra steps <<<"$run"
    for step in "${steps[@]}"; do
      # shellcheck disable=SC2086  # a step is a command line
      case $step in sleep*) $step ;; *) xdotool $step ;; esac
    done
    for _ in $(seq 150); do answered && break; sleep 0.1; done
    # A picker left open would hide the page from the next run's click.
    answered || { xdotool key Escape; for _ in $(seq 50); do answered && break; sleep 0.1; done; }
  done
  sleep 0.5
  grep -v '^ℹ' "$work/app.out" | sed 's/^/    /'
  mapfile -t answers < <(sed -n 's/^answered //p' "$work/app.out")
  for i in "${!runs[@]}"; do
    [ "${answers[i]:-nothing}" = "${expected[i]}" ] && pass "${runs[i]}: answered ${expected[i]}" \
      || fail_check "${runs[i]}: answered ${answers[i]:-nothing}, expected ${expected[i]}"
  done
  no_gtk_criticals "$work/app.out" || failures=$((failures + 1))
  echo "$failures failed"
  [ $failures -eq 0 ]
  exit
fi

if [ "$mode" = player ]; then
  mkdir -p "$artifacts"
  start_until_ready
  # Keys that reload or move in a browser's history, pressed on the page.
  xdotool mousemove $((x + 100)) $((y + 580)) click 1; sleep 0.3
  for key in F5 ctrl+r ctrl+shift+r alt+Left alt+Right BackSpace; do xdotool key $key; sleep 0.4; done
  # Context menus on the page and in a text field.
  xdotool mousemove $((x + 100)) $((y + 580)) click 3; sleep 0.8
  import -window root -crop 1000x625+$x+$y "$artifacts/context-menu-page.png"
  xdotool key Escape; sleep 0.3
  xdotool mousemove $((x + 60)) $((y + 315)) click 3; sleep 0.8
  import -window root -crop 1000x625+$x+$y "$artifacts/context-menu-field.png"
  xdotool key Escape; sleep 0.3
  # A file dragged from another program onto the window.
  echo "a file" >"$work/dropped.txt"
  "$drag_source" "file://$work/dropped.txt" 100 100 >"$work/source.out" 2>&1 &
  source=$!
  pids+=($source)
  wait_for_line "$work/source.out" '^ready$' $source 30
  sleep 0.5
  xdotool mousemove 150 150 mousedown 1; sleep 0.2
  for i in $(seq 1 20); do xdotool mousemove $((150 + i * (x + 500 - 150) / 20)) $((150 + i * (y + 400 - 150) / 20)); sleep 0.05; done
  sleep 0.5; xdotool mouseup 1
  wait_for_line "$work/source.out" '^drag ended$' $source 15; sleep 1
  import -window root -crop 1000x625+$x+$y "$artifacts/after-drop.png"
  grep -v '^ℹ' "$work/app.out" | sed 's/^/    /'
  sed 's/^/    source: /' "$work/source.out"

  pages=$(grep '^page ' "$work/app.out" | tr '\n' ' ')
  [ "$pages" = "page app://localhost/index.html page app://localhost/second " ] \
    && pass "the window showed only its own two pages" || fail_check "pages shown: $pages"
  grep -q '^window.open answered null$' "$work/app.out" && pass "window.open opens no window" \
    || fail_check "window.open: $(grep '^window.open' "$work/app.out")"
  grep -q '^contextmenu on html$\|^contextmenu on div$\|^contextmenu on body$' "$work/app.out" \
    && grep -q '^contextmenu on input$' "$work/app.out" && pass "both right clicks reached the page" \
    || fail_check "a right click did not reach the page"
  if grep '^context menu:' "$work/app.out" | grep -qwE 'go-back|go-forward|stop|reload'; then
    fail_check "a context menu offers browser navigation"
  else
    pass "no context menu offers back, forward, stop or reload"
  fi
  grep '^context menu:' "$work/app.out" | grep -qw 'select-all' && pass "the text field keeps its edit items" \
    || fail_check "no edit items in the text field's menu"
  grep -q '^drag refused' "$work/source.out" && pass "the dropped file was refused" \
    || fail_check "the drop: $(cat "$work/source.out" | tr '\n' ' ')"
  xprop -id "$win" _NET_WM_NAME | grep -q '= "Velmora Game Launcher"' && kill -0 $app 2>/dev/null \
    && pass "the launcher's window is still there" || fail_check "the launcher's window is gone"
  no_gtk_criticals "$work/app.out" || failures=$((failures + 1))
  echo "$failures failed"
  [ $failures -eq 0 ]
  exit
fi

"$exe" "$script" >"$work/app.out" 2>&1 &
app=$!
pids+=($app)
summary='^[0-9]+ passed, [0-9]+ failed$'
wait_for_line "$work/app.out" "$summary" $app 120 || true
cat "$work/app.out"
line=$(grep -E "$summary" "$work/app.out" | tail -1)
if [ -z "$line" ]; then
  fail_check "the injected test script did not finish"
elif [[ "$line" != *" 0 failed" ]]; then
  fail_check "injected test script: $line"
fi

win=$(xdotool search --name '^Velmora Game Launcher$' | head -1)
if [ -z "$win" ]; then
  fail_check "no window titled Velmora Game Launcher"
  echo "$failures failed"; exit 1
fi
read -r x y w h < <(geometry)
[ "$w $h" = "1000 625" ] && pass "size 1000 x 625" || fail_check "size $w x $h"
[ "$x $y" = "460 227" ] && pass "centred at 460,227 on 1920 x 1080" || fail_check "position $x,$y"

xprop -id "$win" _MOTIF_WM_HINTS | grep -qE '= 0x2, 0x0, 0x0' && pass "no decorations requested" \
  || fail_check "decorations: $(xprop -id "$win" _MOTIF_WM_HINTS)"
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS)
[[ "$extents" == *"= 0, 0, 0, 0" ]] && pass "no frame ($extents)" || fail_check "frame: $extents"
xprop -id "$win" _NET_WM_NAME | grep -q '= "Velmora Game Launcher"' && pass "title" \
  || fail_check "title: $(xprop -id "$win" _NET_WM_NAME)"
xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (16 x 16)' && pass "16 x 16 window icon" \
  || fail_check "icon: $(xprop -id "$win" _NET_WM_ICON | head -2)"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q 'minimum size: 1000 by 625' <<<"$hints" && grep -q 'maximum size: 1000 by 625' <<<"$hints" \
  && pass "fixed size (minimum = maximum = 1000 x 625)" || fail_check "size hints: $hints"

# Drag the test's caption (top-left strip) by +150,+100.
xdotool mousemove $((x + 60)) $((y + 10)); sleep 0.2
xdotool mousedown 1; sleep 0.3
for i in $(seq 1 10); do xdotool mousemove $((x + 60 + i * 15)) $((y + 10 + i * 10)); sleep 0.05; done
sleep 0.2; xdotool mouseup 1; sleep 0.5
read -r x2 y2 _ _ < <(geometry)
[ "$x2 $y2" = "$((x + 150)) $((y + 100))" ] && pass "dragging the caption moves the window to $x2,$y2" \
  || fail_check "drag: window at $x2,$y2, expected $((x + 150)),$((y + 100))"

# A press on a button inside the caption does not move the window.
xdotool mousemove $((x2 + 260)) $((y2 + 10)); sleep 0.1
xdotool mousedown 1; sleep 0.2; xdotool mousemove $((x2 + 360)) $((y2 + 110)); sleep 0.3; xdotool mouseup 1; sleep 0.4
read -r x3 y3 _ _ < <(geometry)
[ "$x3 $y3" = "$x2 $y2" ] && pass "a button inside the caption does not drag" || fail_check "button dragged to $x3,$y3"

if [ -n "$artifacts" ]; then
  mkdir -p "$artifacts"
  import -window root "$artifacts/shell-window.png" && pass "screenshot $artifacts/shell-window.png" \
    || fail_check "screenshot"
fi

no_gtk_criticals "$work/app.out" || failures=$((failures + 1))
echo "$failures failed"
[ $failures -eq 0 ]
