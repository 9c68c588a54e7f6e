# Helpers of the shell's GUI tests: a private X server, a private settings folder, the real
# program, xdotool for input and ImageMagick for screenshots. Source it, then call gui_setup.
set -euo pipefail

# Runs the calling script again under its own Xvfb (unless asked not to, for the headless test).
gui_under_xvfb()
{
    if [ -z "${PARVELA_GUI_XVFB:-}" ]; then
        export PARVELA_GUI_XVFB=1
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
    fi
}

# gui_setup BIN_DIR: a temporary working folder and settings folder, debug lines on.
gui_setup()
{
    BIN=$(cd "$1" && pwd)
    WORK=$(mktemp -d /tmp/parvela-gui-XXXXXX)
    export XDG_CONFIG_HOME=$WORK/config
    # The history of what was said stays with the test, as its settings do.
    export XDG_DATA_HOME=$WORK/data
    export PARVELA_DEBUG=1
    # Sunlight is on by default: the sun of 21 March 2027, 12:00 UTC stands over longitude 0,
    # which the start camera looks at, so every picture shows the day side whatever the hour.
    export PARVELA_SUN_TIME=${PARVELA_SUN_TIME:-1805630400}
    SETTINGS=$XDG_CONFIG_HOME/parvela/settings.toml
    PIDS=()
    cd "$WORK"
    trap gui_cleanup EXIT
    trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
    [ "${PARVELA_GUI_WM:-}" = openbox ] && start_openbox
    return 0
}

# start_openbox: a small window manager on the test's X server (PARVELA_GUI_WM=openbox runs a
# script under one), ready once it has claimed the screen. Frames, focus and placement are
# then the window manager's, as on a desktop.
start_openbox()
{
    local i
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    PIDS+=("$!")
    for ((i = 0; i < 100; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "openbox did not start"
}

# frame_extents: the window manager's frame around $WID (LEFT TOP), 0 0 without one.
frame_extents()
{
    local e
    e=$(xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$e" ]; then
        FRAME_LEFT=${e%%,*}
        e=${e#*,}
        e=${e#*,}
        FRAME_TOP=${e%%,*}
    else
        FRAME_LEFT=0 FRAME_TOP=0
    fi
}

gui_cleanup()
{
    local rc=$?
    for p in "${PIDS[@]:-}"; do
        [ -n "$p" ] && kill -KILL "$p" 2>/dev/null || true
    done
    if [ $rc -ne 0 ]; then
        echo "--- program log ($WORK/log)"
        tail -n 40 "$WORK/log" 2>/dev/null || true
    fi
    # PARVELA_GUI_KEEP=1 keeps the screenshots and logs for a look.
    if [ -n "${PARVELA_GUI_KEEP:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# start NAME ARGS...: starts $BIN/NAME in the working folder; PID is its process id.
start()
{
    local name=$1
    shift
    : >"$WORK/log"
    "$BIN/$name" "$@" >"$WORK/out" 2>"$WORK/log" &
    PID=$!
    PIDS+=("$PID")
}

# wait_log PATTERN [SECONDS]: waits until the program's log has a line matching PATTERN.
wait_log()
{
    local pattern=$1 limit=${2:-20} i
    for ((i = 0; i < limit * 10; i++)); do
        grep -qE -- "$pattern" "$WORK/log" && return 0
        sleep 0.1
    done
    fail "no log line matching '$pattern' within ${limit}s"
}

# since MARK PATTERN: whether a line of the program's log after line MARK (a count of lines
# taken before an action) matches the extended PATTERN.
since()
{
    tail -n +$(($1 + 1)) "$WORK/log" | grep -qE -- "$2"
}

# wait_since MARK PATTERN: waits up to 5 s for such a line.
wait_since()
{
    local i
    for ((i = 0; i < 50; i++)); do
        since "$1" "$2" && return 0
        sleep 0.1
    done
    fail "no log line matching '$2' after line $1"
}

# wait_exit [SECONDS]: waits until the program ends; its exit status is in RC.
wait_exit()
{
    local limit=${1:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$PID" 2>/dev/null; then
            RC=0
            wait "$PID" || RC=$?
            return 0
        fi
        sleep 0.1
    done
    fail "the program did not end within ${limit}s"
}

# find_window TITLE: the X window with exactly that title; WID, and WX WY WW WH its geometry.
find_window()
{
    local title=$1 i
    WID=
    for ((i = 0; i < 100; i++)); do
        WID=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [ -n "$WID" ] && break
        sleep 0.1
    done
    [ -n "$WID" ] || fail "no window titled '$title'"
    window_geometry
}

window_geometry()
{
    local info
    info=$(xwininfo -id "$WID")
    WX=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    WY=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    WW=$(sed -n 's/^ *Width: *//p' <<<"$info")
    WH=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# shot FILE: the window's pixels (taken from the screen, so GL content is included).
shot()
{
    window_geometry
    import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$1"
}

# area_shot NAME: the window as $WORK/NAME-window.png and its drawing area, the window's bottom
# 640 x 480 (the menu bar sits above it), as $WORK/NAME.png.
area_shot()
{
    shot "$WORK/$1-window.png"
    convert "$WORK/$1-window.png" -crop "640x480+0+$((WH - 480))" +repage "$WORK/$1.png"
}

# pixels_changed A B: how many pixels differ by more than 10 % between two images.
pixels_changed()
{
    local n
    n=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true)
    echo "${n%%.*}"
}

# brightest FILE WxH+X+Y: the brightest channel value (0 to 1) in a region of the file.
brightest()
{
    convert "$1" -crop "$2" +repage -format '%[fx:maxima]' info:
}

# mean FILE WxH+X+Y: the mean value (0 to 1) of a region.
mean()
{
    convert "$1" -crop "$2" +repage -format '%[fx:mean]' info:
}

# is_black / is_lit VALUE
is_black() { awk -v v="$1" 'BEGIN { exit !(v < 0.02) }'; }
is_lit() { awk -v v="$1" 'BEGIN { exit !(v > 0.2) }'; }

# item_centre WHAT LABEL: the centre of a UI item from its debug line, in screen pixels (CX CY).
item_centre()
{
    local line
    line=$(grep -F -- "$1 $2 at " "$WORK/log" | tail -n 1)
    [ -n "$line" ] || fail "no position for $1 $2"
    read -r x0 y0 x1 y1 < <(sed -E 's/.* at ([0-9-]+),([0-9-]+) ([0-9-]+),([0-9-]+)$/\1 \2 \3 \4/' <<<"$line")
    window_geometry
    CX=$((WX + (x0 + x1) / 2))
    CY=$((WY + (y0 + y1) / 2))
}

# click_item WHAT LABEL: moves to the item and clicks it with real X events.
click_item()
{
    item_centre "$1" "$2"
    xdotool mousemove "$CX" "$CY"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
    sleep 0.3
}

# resize_window W H: the window to W x H pixels as a person does it. Under openbox, which keeps
# the window's size fixed (it would offer maximize otherwise), by dragging the program's size
# grip in the bottom-right corner (in one move: each step would be a resize of its own, and
# the whole drag must stay on the screen); on the bare server through X, as nothing frames it.
resize_window()
{
    if [ "${PARVELA_GUI_WM:-}" = openbox ]; then
        item_centre "size grip" window
        local tx=$((CX + $1 - WW)) ty=$((CY + $2 - WH))
        xdotool mousemove "$CX" "$CY"
        sleep 0.3
        xdotool mousedown 1
        sleep 0.2
        xdotool mousemove "$tx" "$ty"
        sleep 0.5
        xdotool mouseup 1
        sleep 0.3
        # Away from the grip, which shows while the mouse is over it.
        xdotool mousemove 0 0
    else
        xdotool windowsize --sync "$WID" "$1" "$2"
    fi
}

# hold_key KEY: ImGui reads key states once a frame, so a key is held over a few frames, as a
# hand holds it (a tap shorter than a frame reaches ImGui as no press at all).
hold_key()
{
    xdotool keydown "$1"
    sleep 0.15
    xdotool keyup "$1"
}

# dismiss_message_box: waits for the program's message box (SDL draws it as a small window
# named "Parvela" with X core fonts, hence xfonts-base) and presses its OK with Return, with
# the keyboard focus on it; then waits until it is gone.
dismiss_message_box()
{
    local box= w height i
    for ((i = 0; i < 100; i++)); do
        for w in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Parvela": .*/\1/p'); do
            height=$(xwininfo -id "$w" | sed -n 's/^ *Height: *//p')
            [ "${height:-1000}" -lt 300 ] && box=$w
        done
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no message box (SDL draws one only with X core fonts: xfonts-base)"
    local info bx by bw bh
    info=$(xwininfo -id "$box")
    bx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    by=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    bw=$(sed -n 's/^ *Width: *//p' <<<"$info")
    bh=$(sed -n 's/^ *Height: *//p' <<<"$info")
    xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
    xdotool windowfocus "$box" 2>/dev/null || true
    sleep 0.3
    xdotool key Return
    for ((i = 0; i < 50; i++)); do
        xwininfo -id "$box" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the message box stayed open"
}

# textures_folder DIR SHARE_DIR: a working folder with the textures and the backdrop from
# SHARE_DIR but no route file, so nothing is drawn in the corners.
textures_folder()
{
    mkdir -p "$1"
    local f
    for f in earth_middle.bmp earth_small.bmp moon.bmp 1.x; do ln -s "$2/$f" "$1/$f"; done
}

# setting NAME: the value of NAME in the settings file (strings keep their quotes).
setting()
{
    sed -n "s/^$1 = //p" "$SETTINGS"
}

# settings_with LINES...: writes a settings file before the start.
settings_with()
{
    mkdir -p "$(dirname "$SETTINGS")"
    {
        echo "[Software.Brindlework.Parvela]"
        printf '%s\n' "$@"
    } >"$SETTINGS"
}

# accented_keyboard: the key left of Z (<LSGT>) types é, and with Shift €, so that xdotool
# finds them in the keyboard map; a character it has to map in for a moment is often gone
# again by the time the program reads the press. Call it while the program runs: Xvfb resets
# the map when its last client goes.
accented_keyboard()
{
    setxkbmap -print |
        sed 's|\(xkb_symbols *{ *include "[^"]*"\)|\1 key <LSGT> { [ eacute, EuroSign ] };|' |
        xkbcomp -w 0 - "$DISPLAY" || fail "no keyboard map with é and €"
}

# repeated COUNT TEXT: TEXT COUNT times over.
repeated()
{
    local out= i
    for ((i = 0; i < $1; i++)); do out+=$2; done
    printf '%s' "$out"
}
