#!/bin/sh
# Runs the benchmark script $1 with its figures going to $2, its standard
# output thrown away, and exits with its status; or with 99 if it wrote
# results.json all the same.
"$1" > /dev/null
status=$?
if [ -e "$2/results.json" ]; then
    exit 99
fi
exit $status
