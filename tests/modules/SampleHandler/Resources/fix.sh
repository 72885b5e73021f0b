#!/bin/sh
# Writes the volume's name into the marker file; the volume "fail" fails with status 3.
if [ "$2" = fail ]; then
  echo "could not clean $2" >&2
  exit 3
fi
echo "$2" > "$1"
