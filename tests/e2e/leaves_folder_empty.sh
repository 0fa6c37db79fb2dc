#!/usr/bin/env bash
# leaves_folder_empty.sh FOLDER COMMAND...: makes FOLDER empty, runs COMMAND (which is given
# FOLDER as its temporary folder), and fails when the command fails or leaves anything there.
set -euo pipefail
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
"$@" >/dev/null
if [ -n "$(ls -A "$folder")" ]; then
    echo "left in $folder:" >&2
    ls -A "$folder" >&2
    exit 1
fi
