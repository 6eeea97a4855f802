#!/bin/sh
# usage: docs_sizes.sh SIZES DOCUMENT
# Fails unless DOCUMENT has a row for each size of SIZES (src/sizes.txt)
# with its picture and its output's digest: | `NAME` | ROWS × COLUMNS | ... | `SHA256` |
set -eu
awk '/^[a-z]/ { print $1, $2, $3, $4 }' "$1" | {
    found=0
    while read -r name rows columns digest; do
        found=$((found + 1))
        grep -q "^| \`$name\` | $rows × $columns | .* | \`$digest\` |\$" "$2" ||
            { echo "$2: no row of the size $name, $rows × $columns, SHA-256 $digest" >&2; exit 1; }
    done
    [ "$found" -eq 3 ] || { echo "$1: $found sizes, not 3" >&2; exit 1; }
}
echo "each size's row in $2 is as $1 has it"
