#!/bin/sh
# The same session with the Linux mavukey and with mavukey.exe under Wine, each in a folder of
# its own: sim init, context create of the default box set, update build, update apply,
# decode. Every file written (state, context, update, the state after the update) and the
# decoded text must be the same bytes on both systems (the console's line ends aside: Windows
# writes CR LF).
#   same_files.sh <linux mavukey> <mavukey.exe> <wine> <folder>
set -eu
linux=$1
windows=$2
wine=$3
dir=$4
rm -rf "$dir"
mkdir -p "$dir/linux" "$dir/windows"
spec='{"sections":[{"serial":1234567,"mask":4,"counter":5,"commands":[{"op":"entry","entry":7,"firm_code":11,"user_code":9}]},{"serial":3456789,"mask":1,"counter":0,"commands":[{"op":"entry","entry":7,"firm_code":33,"user_code":9}]}]}'

session() {
    # session <folder> <command...>: the command line of the tool is "$@"
    folder=$1
    shift
    cd "$folder"
    printf '%s\n' "$spec" >spec.json
    "$@" sim init boxes.json >/dev/null
    cp boxes.json init.json
    MAVUKEY_SIM_FILE=boxes.json "$@" context create -o c.rtc USB:4-1234567 USB:8-2345678 \
        LPT1:1-3456789 >/dev/null
    "$@" update build spec.json -o u.rtu >/dev/null
    MAVUKEY_SIM_FILE=boxes.json "$@" update apply u.rtu USB:4-1234567 LPT1:1-3456789 \
        | tr -d '\r' >apply.txt
    "$@" decode c.rtc | tr -d '\r' >decoded.txt
    "$@" decode u.rtu | tr -d '\r' >>decoded.txt
}

(session "$dir/linux" "$linux")
(session "$dir/windows" "$wine" "$windows")
status=0
for file in init.json c.rtc u.rtu boxes.json apply.txt decoded.txt; do
    if cmp "$dir/linux/$file" "$dir/windows/$file"; then
        echo "same: $file ($(wc -c <"$dir/linux/$file") bytes)"
    else
        status=1
    fi
done
exit $status
