#!/usr/bin/env bash
# HiDPI: with the desktop's Xft.dpi at 192 (what xrdb loads into the root window's
# RESOURCE_MANAGER) the menu bar and its text are twice as tall as at 96, the drawing area keeps
# its size below the taller bar, and the UI debug rectangles still hit the items: File > Exit
# clicked at them ends the program. PARVELA_SCALE gives the same scale without the resource.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

# menu_text_height NAME: runs parvela, shoots its menu bar and measures the height of its text
# (the bright glyphs on the dark bar); MENU_TOP the bar's height, TEXT_H the text's, then Exit.
menu_text_height()
{
    settings_with "autologin = 0"
    start parvela
    wait_log '^window: drawing area '
    find_window Parvela
    wait_log '^phase: Running$' 20
    wait_log '^menu bar Help\(H\) at '
    MENU_TOP=$(sed -n 's/^window: drawing area .*, menu bar \([0-9]*\)$/\1/p' "$WORK/log")
    grep -q '^window: drawing area 640x480 ' "$WORK/log" || fail "$(grep '^window: drawing' "$WORK/log")"
    sleep 0.5
    shot "$WORK/$1.png"
    TEXT_H=$(convert "$WORK/$1.png" -crop "300x${MENU_TOP}+0+0" +repage -colorspace gray \
        -threshold 50% -trim -format '%h' info:)
    click_item "menu bar" "File(F)"
    wait_log '^menu item Exit\(X\) at '
    click_item "menu item" "Exit(X)"
    wait_exit 10
    [ "$RC" -eq 0 ] || fail "exit status $RC"
}

menu_text_height scale1
top1=$MENU_TOP text1=$TEXT_H
grep -q '^window: display scale 1.00 ' "$WORK/log" || fail "$(grep 'display scale' "$WORK/log")"

# Xvfb resets, and forgets the root window's properties, when its last client goes: one stays.
xprop -root -spy RESOURCE_MANAGER >/dev/null 2>&1 &
PIDS+=("$!")
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')"
menu_text_height scale2
top2=$MENU_TOP text2=$TEXT_H
grep -q '^window: display scale 2.00 (Xft.dpi 192)$' "$WORK/log" ||
    fail "$(grep 'display scale' "$WORK/log")"
echo "menu bar $top1 -> $top2, its text $text1 -> $text2 pixels"
[ "$top2" -eq $((2 * top1)) ] || fail "the menu bar grew from $top1 to $top2"
awk -v a="$text1" -v b="$text2" 'BEGIN { exit !(a >= 6 && b >= 1.75 * a && b <= 2.25 * a) }' ||
    fail "the menu text grew from $text1 to $text2 pixels"

# The environment's scale wins over the desktop's.
xprop -root -remove RESOURCE_MANAGER
PARVELA_SCALE=2 menu_text_height env2
[ "$MENU_TOP" -eq "$top2" ] && [ "$TEXT_H" -eq "$text2" ] ||
    fail "PARVELA_SCALE=2 gave a bar of $MENU_TOP with text of $TEXT_H"
echo "scale: ok"
