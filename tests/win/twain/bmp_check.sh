#!/usr/bin/env bash
# bmp_check.sh FOLDER: reads the BMP file the TWAIN transfer test left (FOLDER/snap.bmp, its size in
# FOLDER/snap.txt) with ImageMagick, an independent reader: the size and the eight colour bars on top.
set -euo pipefail
folder=$1
read -r width height <"$folder/snap.txt"
size=$(/usr/bin/identify -format '%w %h' "$folder/snap.bmp")
[[ $size == "$width $height" ]] || { echo "FAIL: size $size, expected $width $height"; exit 1; }
bars=("255 255 255" "255 255 0" "0 255 255" "0 255 0" "255 0 255" "255 0 0" "0 0 255" "0 0 0")
status=0
for bar in 0 1 2 3 4 5 6 7; do
    x=$(((2 * bar + 1) * width / 16))
    y=$((height / 4))
    read -r r g b < <(/usr/bin/convert "$folder/snap.bmp" -format '%[fx:int(255*p{'"$x,$y"'}.r)] %[fx:int(255*p{'"$x,$y"'}.g)] %[fx:int(255*p{'"$x,$y"'}.b)]' info:; echo)
    read -r wr wg wb <<<"${bars[$bar]}"
    for pair in "$r $wr" "$g $wg" "$b $wb"; do
        read -r got want <<<"$pair"
        diff=$((got > want ? got - want : want - got))
        if ((diff > 40)); then
            echo "FAIL: bar $bar at ($x,$y) is $r $g $b, expected ${bars[$bar]}"
            status=1
            break
        fi
    done
done
((status == 0)) && echo "ok: $folder/snap.bmp is ${width}x${height} with the colour bars on top"
exit $status
