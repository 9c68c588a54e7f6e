#!/usr/bin/env bash
# The settings file as a person meets it: an unreadable one is set aside and the user is told
# so once, on the globe's lines, in these words; stale temporary files of a write killed
# halfway go at the next start; a symlinked settings.toml (a dotfile manager's) stays a link
# and its target gets the values, also from Configure mode.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"
. "$(dirname "$0")/sheet/sheet_lib.sh"

notice='settings.toml could not be read; it was kept as settings.toml.bad'
# yellow_in NAME: yellow pixels where the first text line stands (16, 100 of the drawing area).
yellow_in()
{
    convert "$WORK/$1.png" -crop "400x16+16+100" +repage "$WORK/$1-line.png"
    count_pixels "$WORK/$1-line.png" 'r > 0.7 && g > 0.7 && b < 0.3'
}

run_and_shoot()
{
    start parvela
    wait_log '^window: drawing area '
    find_window Parvela
    # The defaults of a first run ask for the home coordinate.
    [ "${2:-}" = first-run ] && dismiss_message_box
    wait_log '^phase: Running$' 20
    # The sheet opened by that request stands aside for the picture.
    [ "${2:-}" = first-run ] && sleep 0.5 && click_item "sheet button" "Cancel"
    sleep 1
    area_shot "$1"
    kill -TERM "$PID"
    wait_exit 10
}

quiet=("autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 0")
settings_with "${quiet[@]}"
run_and_shoot plain
[ "$(yellow_in plain)" -lt 10 ] || fail "yellow on the first line without a notice"

# Not TOML: set aside at the start, told once; the defaults are written in its place.
mkdir -p "$(dirname "$SETTINGS")"
printf 'port = = 3\n' >"$SETTINGS"
for i in 1 2 3; do
    : >"${SETTINGS}.tmp$i"
    mv "${SETTINGS}.tmp$i" "${SETTINGS}.a${i}b2c3"
    touch -d '1 minute ago' "${SETTINGS}.a${i}b2c3"
done
run_and_shoot told first-run
[ "$(grep -cxF "notice: $notice" "$WORK/log")" -eq 1 ] || fail "not told once: $(grep notice "$WORK/log")"
[ "$(yellow_in told)" -gt 40 ] || fail "the notice is not on the globe's lines"
[ "$(cat "$SETTINGS.bad")" = 'port = = 3' ] || fail "the unreadable file was not kept"
grep -q '^port = 40000$' "$SETTINGS" || fail "no fresh settings written"
ls "$(dirname "$SETTINGS")" | grep -qE '^settings\.toml\.[A-Za-z0-9]{6}$' &&
    fail "stale temporaries left: $(ls "$(dirname "$SETTINGS")")"

# A link into a dotfiles folder: the client and Configure mode write through it.
mkdir -p "$WORK/dotfiles"
printf '[Software.Brindlework.Parvela]\nautologin = 0\nport = 4711\n' >"$WORK/dotfiles/parvela.toml"
rm -f "$SETTINGS"
ln -s ../../dotfiles/parvela.toml "$SETTINGS"
start parvela
wait_log '^phase: Running$' 20
kill -TERM "$PID"
wait_exit 10
[ -L "$SETTINGS" ] || fail "the link was replaced by a file"
grep -q '^port = 4711$' "$WORK/dotfiles/parvela.toml" || fail "the target lost its value"
grep -q '^last_width = 640$' "$WORK/dotfiles/parvela.toml" || fail "the target was not written"

ln -sf "$BIN/../share/cities.txt" "$WORK/cities.txt"
start parvela.scr /c
wait_log '^sheet button Cancel at '
find_window "Parvela Configuration"
sleep 0.3
# No globe to click here: no Fetch in, the city search instead, and a typed city fills the
# coordinate.
grep -q '^sheet button Fetch in at ' "$WORK/log" && fail "Configure offers Fetch in"
wait_log '^sheet field city at ' 5
click_item "sheet field" "city"
xdotool type --delay 40 "Toky"
wait_log '^sheet city Tokyo at ' 5
sleep 0.3
click_item "sheet city" "Tokyo"
wait_log '^sheet field 1005: 139$' 5
# The suggestions and the place below the coordinate push nothing out of the window: OK and
# Cancel stay whole inside it.
sleep 0.3
for button in OK Cancel; do
    bottom=$(sed -nE "s/^sheet button $button at [0-9]+,[0-9]+ [0-9]+,([0-9]+)\$/\1/p" "$WORK/log" |
        tail -1)
    [ -n "$bottom" ] && [ "$bottom" -le "$WH" ] ||
        fail "$button ends at ${bottom:-nowhere}, the window is $WH high"
done
# Many long names: the suggestions wrap inside the window's width, OK and Cancel still whole.
click_item "sheet field" "city"
for _ in 1 2 3 4; do xdotool key --delay 60 BackSpace; done
xdotool type --delay 40 "San"
sleep 0.5
right=$(grep '^sheet city ' "$WORK/log" | tail -5 | sed -nE 's/.* [0-9]+,[0-9]+ ([0-9]+),[0-9]+$/\1/p' |
    sort -n | tail -1)
[ -n "$right" ] && [ "$right" -le "$WW" ] || fail "a suggestion ends at ${right:-nowhere} of $WW"
bottom=$(sed -nE 's/^sheet button Cancel at [0-9]+,[0-9]+ [0-9]+,([0-9]+)$/\1/p' "$WORK/log" | tail -1)
[ "$bottom" -le "$WH" ] || fail "Cancel ends at $bottom, the window is $WH high"
click_item "sheet button" "Cancel"
wait_exit 10

# At twice the size the pages outgrow the window: they scroll, OK and Cancel stay in sight.
PARVELA_SCALE=2 start parvela.scr /c
wait_log '^sheet button Cancel at '
find_window "Parvela Configuration"
sleep 0.5
bottom=$(sed -nE 's/^sheet button Cancel at [0-9]+,[0-9]+ [0-9]+,([0-9]+)$/\1/p' "$WORK/log" | tail -1)
[ "$bottom" -le "$WH" ] || fail "at scale 2 Cancel ends at $bottom, the window is $WH high"
click_item "sheet button" "Cancel"
wait_exit 10
[ -L "$SETTINGS" ] || fail "Configure replaced the link by a file"
[ "$(ls -A "$WORK/dotfiles")" = parvela.toml ] || fail "left over: $(ls -A "$WORK/dotfiles")"
echo "settings file: ok"
