#!/bin/sh
# Runs the command (a JVM that leaks on purpose) and passes when its output holds
# LeakSanitizer's report of that leak: 4321 bytes allocated by malloc from leak_on_purpose.
# The report itself is not shown when it is found, since the test stages fail on any sanitizer
# report in a test's output; anything else the command printed is.
output=$("$@" 2>&1)
if printf '%s\n' "$output" | awk '
    /Direct leak of 4321 byte\(s\) in 1 object\(s\) allocated from:/ { at = NR; next }
    at && NR == at + 1 && /malloc/ { next }
    at && NR == at + 2 && /leak_on_purpose/ { found = 1 }
    END { exit found ? 0 : 1 }'; then
    printf '%s\n' "$output" | sed '/^==[0-9]*==ERROR: LeakSanitizer/,/^SUMMARY: /d'
    echo "the leak made on purpose was reported, from leak_on_purpose"
    exit 0
fi
printf '%s\n' "$output"
echo "FAILED: no report of the leak made on purpose" >&2
exit 1
