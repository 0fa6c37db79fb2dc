#!/bin/sh
# One run of the scenario table in a fresh folder: FOLDER/work holds the simulator's state file
# and the update files the scenarios use (made by the mavukey tool), and is the program's
# working folder; its results go to FOLDER/results.txt, what the library printed on standard
# output to FOLDER/stdout.txt (line ends as LF).
#
#   run_scenarios.sh FOLDER TOOL... -- PROGRAM... RESULTS_ARGUMENT
#
# TOOL... is the mavukey command (with its emulator), PROGRAM... the scenario runner; the
# results file's path is appended to the runner's arguments. With COMPARE_WITH=OTHER_FOLDER
# the results and the library's output must then equal that run's, line for line.
set -eu
folder=$1
shift
tool=
while [ "$1" != "--" ]; do
    tool="$tool '$1'"
    shift
done
shift
rm -rf "$folder"
mkdir -p "$folder/work"
cd "$folder/work"
# The update: new entries and a limit-counter change for two boxes of the default set, at
# their starting programming counters.
cat >../spec.json <<'SPEC'
{"sections":[{"serial":1234567,"mask":4,"counter":5,"commands":[{"op":"entry","entry":8,"firm_code":11,"user_code":9},{"op":"change-limit-counter","entry":4,"change":-2,"check":0}]},{"serial":3456789,"mask":1,"counter":0,"commands":[{"op":"entry","entry":3,"firm_code":33,"user_code":9}]}]}
SPEC
eval "$tool sim init state.json" >/dev/null
eval "$tool update build ../spec.json -o u.rtu" >/dev/null
# The names the scenarios use (the tool is given plain names: its command line is no part of
# what is tested here).
mv state.json "state é.json"
rm -f state.json.lock  # the tool's lock of state.json, where the system keeps it in a file
cp u.rtu "😀 upd.rtu"
cp u.rtu "upd é.rtu"
cp u.rtu "日本.rtu"
status=0
"$@" "$folder/results.txt" >"$folder/stdout.raw" 2>"$folder/stderr.txt" || status=$?
tr -d '\r' <"$folder/stdout.raw" >"$folder/stdout.txt"
cat "$folder/stderr.txt" >&2
if [ $status -ne 0 ]; then
    echo "FAILED: the scenario run exited with $status" >&2
    exit 1
fi
echo "$(wc -l <"$folder/results.txt") result lines, $(wc -l <"$folder/stdout.txt") lines of library output"
if [ -n "${COMPARE_WITH:-}" ]; then
    diff -u "$COMPARE_WITH/results.txt" "$folder/results.txt" || status=1
    diff -u "$COMPARE_WITH/stdout.txt" "$folder/stdout.txt" || status=1
    if [ $status -ne 0 ]; then
        echo "FAILED: the results differ from $COMPARE_WITH (- there, + here)" >&2
        exit 1
    fi
    echo "same results and library output as $COMPARE_WITH"
fi
