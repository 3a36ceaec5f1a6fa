#!/bin/sh
# The topology wing's parts below its front end keep no process state and
# do no process I/O: none of their objects holds data that can change
# (.data, .bss), nor refers to a standard stream, to stdio's writes and
# reads of a stream, to signals, to the terminal or to the end of the
# process, nor to the program's own checked output (cli/output.h), which writes
# on the process's streams.  Scans each object twice with nm.
# usage: noio_test.sh NM OBJECT...  (the objects of the whole archive; only
# those of the wing's core folders are looked at)
set -eu
nm=$1
shift
banned='^(isatty|signal|sigaction|raise|exit|_exit|abort|stdin|stdout|stderr|printf|fprintf|vfprintf|puts|fputs|putchar|fputc|putc|fwrite|fflush|fread|fgets|getc|fgetc|fopen|fdopen|fclose|fileno|fstat|read|write|open|close)$'
banned_cxx='^(putout|flushout|closeout|writefail|msgflush|endmessages|outputreset|die|complain|openfile)\('
checked=0
status=0
for o in "$@"; do
	case $o in
	*/src/formats/topology/* | */src/topology/* | */src/drawing/toporooted.cpp.o) ;;
	*) continue ;;
	esac
	checked=$((checked + 1))
	c=$("$nm" -u "$o" | awk '{print $NF}' | sed 's/@.*//' | grep -E "$banned" || true)
	cxx=$("$nm" -uC "$o" | sed 's/^ *U //' | grep -E "$banned_cxx" | sed 's/(.*//' || true)
	if [ -n "$c$cxx" ]; then
		echo "$o refers to:" $c $cxx
		status=1
	fi
	# A class's vtable and typeinfo are set once, at load.
	data=$("$nm" -C "$o" | awk '$2 ~ /^[BbDd]$/ && $3 != "vtable" && $3 != "typeinfo" {print $3}' || true)
	if [ -n "$data" ]; then
		echo "$o holds state:" $data
		status=1
	fi
done
[ "$checked" -ge 11 ] || { echo "only $checked objects of the wing found" >&2; exit 1; }
exit $status
