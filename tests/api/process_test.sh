#!/bin/sh
# The core's archive refers to none of the process's own: the terminal,
# signals, the end of the process, the standard streams.  Those are the
# command line's.
# usage: process_test.sh NM ARCHIVE
set -eu
nm=$1
archive=$2
all=$("$nm" -u "$archive" | awk 'NF {print $NF}' | sed 's/@.*//')
[ -n "$all" ] || { echo "$archive: no symbols read" >&2; exit 1; }
found=$(printf '%s\n' "$all" | grep -xE 'isatty|signal|sigaction|exit|_exit|stdout|stderr' | sort -u || true)
if [ -n "$found" ]; then
	echo "$archive refers to:" $found
	exit 1
fi
