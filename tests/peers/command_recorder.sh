#!/bin/sh
# command_recorder.sh RECORD [ARG...]: a program that configured commands start.
# Writes to RECORD, at once and whole, its PID, its DISPLAY and each further
# argument on a line of its own ("pid 123", "display :1", "arg --page"), then
# stays while RECORD.stay exists (at most 60 s), so a test can look at the
# running process.
record=$1
shift
{
  echo "pid $$"
  echo "display ${DISPLAY:-}"
  for argument in "$@"; do echo "arg $argument"; done
} >"$record.part"
mv "$record.part" "$record"
i=0
while [ -e "$record.stay" ] && [ $i -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
