#!/bin/sh
# Runs bf on a program that prints and then loops, with SIGINT ignored as a
# shell ignores it for a job it starts in the background; sends SIGINT, then
# SIGTERM, and prints the status that ended bf and what it printed.
# usage: ignored_interrupt.sh BF PROGRAM OUTPUT
trap '' INT
"$1" "$2" > "$3" &
pid=$!
sleep 0.3
kill -INT "$pid"
sleep 0.3
kill -TERM "$pid"
wait "$pid"
echo "$?"
cat "$3"
