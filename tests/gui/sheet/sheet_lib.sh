# Helpers of the sheet's GUI tests, on top of the shell's (tests/gui/shell_lib.sh).
. "$(dirname "${BASH_SOURCE[0]}")/../shell_lib.sh"

# A single jump of the X pointer can reach the program as one motion event that arrives before
# ImGui and the globe's input count the window as theirs again; a real hand never moves that
# way. nudge_to X Y: the jump, then two one-pixel steps, as a hand ends a move.
nudge_to()
{
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousemove_relative -- 1 0
    sleep 0.1
    xdotool mousemove_relative -- -1 0
    sleep 0.2
}

# press: one left click where the pointer is.
press()
{
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
    sleep 0.3
}

# sheet_click WHAT LABEL: a click on a UI item of the sheet, found by its debug line.
sheet_click()
{
    item_centre "$1" "$2"
    nudge_to "$CX" "$CY"
    press
}

# count_pixels FILE FX: how many pixels of the file satisfy the ImageMagick fx condition.
count_pixels()
{
    convert "$1" -fx "($2) ? 1 : 0" -format '%[fx:round(mean*w*h)]' info:
}

# field_value ID: the last value the sheet's log gave the field.
field_value()
{
    sed -n "s/^sheet field $1: //p" "$WORK/log" | tail -n 1
}

# select_all: Ctrl+A in the field that has the keyboard. ImGui reads key states once a frame:
# each key is held over a few frames.
select_all()
{
    xdotool keydown ctrl
    sleep 0.1
    xdotool keydown a
    sleep 0.1
    xdotool keyup a
    xdotool keyup ctrl
}

# most_changed NAME SECONDS BAND [until-moving]: the most pixels of the window's region BAND
# (an ImageMagick geometry) that changed from one second to the next within SECONDS; with
# until-moving it stops as soon as that passes 200 (enough to know the picture moves).
most_changed()
{
    local i n most=0
    shot "$WORK/$1-0.png"
    convert "$WORK/$1-0.png" -crop "$3" +repage "$WORK/$1-0.png"
    for ((i = 1; i <= $2; i++)); do
        sleep 1
        shot "$WORK/$1-$i.png"
        convert "$WORK/$1-$i.png" -crop "$3" +repage "$WORK/$1-$i.png"
        n=$(pixels_changed "$WORK/$1-$((i - 1)).png" "$WORK/$1-$i.png")
        [ "$n" -gt "$most" ] && most=$n
        [ "${4:-}" = until-moving ] && [ "$most" -gt 200 ] && break
    done
    echo "$most"
}
