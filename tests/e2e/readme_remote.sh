#!/usr/bin/env bash
# readme_remote.sh README MAVUKEY JAR JAVA FOLDER: runs the README's remote-programming snippet
# (the Java class Remote) after the recipe beside it, as a reader would, with the tool and the
# jar of this build, in FOLDER; fails unless the box was updated without error.
set -euo pipefail
readme=$1 tool=$2 jar=$3 java=$4 folder=$5
rm -rf "$folder"
mkdir -p "$folder/bin"
ln -s "$tool" "$folder/bin/mavukey"
# The Java block that declares class Remote, and the sh block after "To run it".
awk '/^```java$/ {java = 1; text = ""; next}
     java && /^```$/ {java = 0; if (text ~ /public class Remote/) printf "%s", text; next}
     java {text = text $0 "\n"}' "$readme" >"$folder/Remote.java"
awk '/^To run it/ {after = 1}
     after && /^```sh$/ {sh = 1; next}
     sh && /^```$/ {exit}
     sh {print}' "$readme" >"$folder/recipe.sh"
[ -s "$folder/Remote.java" ] || { echo "no class Remote in $readme" >&2; exit 1; }
[ -s "$folder/recipe.sh" ] || { echo "no recipe after the snippet in $readme" >&2; exit 1; }
cp "$jar" "$folder/mavukey.jar"
cd "$folder"
# The library's cache in the folder too, not in the home of whoever runs the tests.
out=$(env -u MAVUKEY_RUNTIME -u MAVUKEY_SIM_FILE PATH="$folder/bin:$(dirname "$java"):$PATH" \
    JAVA_TOOL_OPTIONS="-Dcom.mavu.tmpdir=$folder/cache" bash -e recipe.sh 2>&1)
echo "$out"
[[ $out == *"1 box updated: No error."* ]] || { echo "the snippet did not update the box" >&2; exit 1; }
