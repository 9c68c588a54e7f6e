#!/usr/bin/env bash
# Every character, both ways, with real X input and the real parvela-server: emoji (past
# U+FFFF), Chinese, Korean, Cyrillic, Greek, Hebrew and Arabic typed into the Send dialog
# arrive byte for byte in a headless client's message log; a scripted user's text in the same
# scripts reaches the program, its message log keeps the bytes and the font atlas grows by
# their glyphs, which the Incoming dialog then draws.
# Usage: e2e_gui_characters.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
export LC_ALL=C.UTF-8 # characters, not bytes, in ${text:i:1}
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

# unicode_keyboard TEXT: the letter keys carry the characters of TEXT (two a key, the second
# with Shift), so that xdotool finds each in the keyboard map: one it maps in for a moment is
# often gone again by the time the program reads the press (see accented_keyboard).
unicode_keyboard()
{
    local keys=(AD01 AD02 AD03 AD04 AD05 AD06 AD07 AD08 AD09 AD10 AC01 AC02 AC03 AC04 AC05
        AC06 AC07 AC08 AC09 AB01 AB02 AB03 AB04 AB05 AB06 AB07)
    local -A seen=()
    local syms=() c i symbols=
    for ((i = 0; i < ${#1}; i++)); do
        c=${1:i:1}
        [ "$c" = " " ] || [ -n "${seen[$c]:-}" ] && continue
        seen[$c]=1
        syms+=("$(printf 'U%04X' "'$c")")
    done
    [ ${#syms[@]} -le $((2 * ${#keys[@]})) ] || fail "too many characters for the keyboard"
    for ((i = 0; i < ${#syms[@]}; i += 2)); do
        symbols+=" key <${keys[i / 2]}> { [ ${syms[i]}, ${syms[i + 1]:-${syms[i]}} ] };"
    done
    setxkbmap -print | sed "s|\\(xkb_symbols *{ *include \"[^\"]*\"\\)|\\1$symbols|" |
        xkbcomp -w 0 - "$DISPLAY" || fail "no keyboard map with the characters"
}

# As in e2e_gui_messaging: with a still globe the drawing area's point (320, 420) shows
# longitude 0, latitude -23.4558, where beta stands.
pick_x=320 pick_y=420
server_start 0
headless_start beta -19 -23455845
wait_in "$WORK/beta/log" '^Login OK$' 15

gui_alpha_start
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
alpha=$(user_id alpha) beta=$(user_id beta)

# Typed: xdotool gives each character a keysym of its own, as an input method would.
send_dialog_at "$pick_x" "$pick_y"
typed="😀🌍 你好 說話 한국 Жж Ωλ שלום سلام"
unicode_keyboard "$typed"
xdotool type --delay 40 "$typed"
sleep 0.5
shot "$WORK/typed.png"
sheet_click "dialog button" "Send(S)"
bytes=$(printf '%s' "$typed" | wc -c)
wait_in "$WORK/server.log" "text from user $alpha to user $beta \\($bytes bytes\\)" 5 ||
    fail "the server did not get the $bytes bytes: $(grep 'text from' "$WORK/server.log")"
wait_until 5 text_logged "$WORK/beta/work" "$typed" ||
    fail "beta's log lacks the typed text: $(message_logs "$WORK/beta/work" | tail -n 1 | od -c | head)"
glyphs_typed=$(grep -c '^font atlas: ' "$WORK/log")
[ "$glyphs_typed" -ge 1 ] || fail "typing grew no glyphs in the atlas"

# Received: a scripted user with a nickname of those scripts writes to alpha in them.
received="🌏🎉 谢谢 謝謝 감사 Спасибо Ευχαριστώ תודה شكرا"
gamma="鈴木🌸"
mkfifo "$WORK/gamma.in"
"$BIN/e2e_talk" "$PORT" "$gamma" 2000000 48000000 <>"$WORK/gamma.in" >"$WORK/gamma.talk" 2>&1 &
PIDS+=("$!")
echo "say alpha $received" >"$WORK/gamma.in"
find_window 'Parvela -login- user:[0-9]+ incoming:[1-9][0-9]*' ||
    fail "the text never arrived"
wait_until 5 text_logged "$WORK/alpha" "$received" || fail "alpha's log lacks the received text"
atlas_grown() { [ "$(grep -c '^font atlas: ' "$WORK/log")" -gt "$glyphs_typed" ]; }
wait_until 5 atlas_grown || fail "the received text grew no glyphs in the atlas"
open_incoming || fail "no incoming dialog"
sleep 0.3
shot "$WORK/received.png"
[ -n "${PARVELA_SHOTS:-}" ] && cp "$WORK/typed.png" "$WORK/received.png" "$PARVELA_SHOTS/"

kill -TERM "$PID"
wait_exit 10
headless_stop beta
echo "e2e gui characters: ok"
