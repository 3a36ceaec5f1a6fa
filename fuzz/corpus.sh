#!/usr/bin/env bash
# Makes the seed corpora from the end-to-end cases' input files and the
# examples: DIR/run (four header bytes that pick the arguments, then the
# file; see run_fuzz.cpp) and DIR/scan (one byte that picks the scanner, then the file).
# Usage: fuzz/corpus.sh DIR
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
rm -rf "$out"
mkdir -p "$out/files" "$out/run" "$out/scan"

# Every "=== file NAME" section, with its "noeol" flag honoured.
find "$top/tests/e2e/cases" -name '*.case' | sort | while read -r c; do
	awk -v dir="$out/files" -v base="$(basename "$c" .case)" '
		function flush() {
			if (f != "") {
				if (noeol) sub(/\n$/, "", text)
				printf "%s", text > f
				close(f)
			}
			f = ""
		}
		/^=== / {
			flush()
			if ($2 == "file") {
				f = dir "/" base "-" (++n)
				text = ""
				noeol = ($0 ~ / noeol/)
			}
			next
		}
		f != "" { text = text $0 "\n" }
		END { flush() }
	' "$c"
done
cp "$top"/examples/*.txt "$out/files/"

i=0
for f in "$out"/files/*; do
	name=$(basename "$f")
	# Each file once with no -o (midpoint rooting) and once with a list
	# and options that vary from file to file; both write to -u.
	printf '\x00\x20\x01\x02' >"$out/run/$name"
	cat "$f" >>"$out/run/$name"
	printf "\\x$(printf %02x $((i % 13 + 1)))\\x$(printf %02x $(((i * 37) % 256 | 32)))\\x$(printf %02x $((i % 7 + 1)))\\x$(printf %02x $((i % 5 + 2)))" >"$out/run/$name-o"
	cat "$f" >>"$out/run/$name-o"
	printf "\\x$(printf %02x $((i % 256)))" >"$out/scan/$name"
	cat "$f" >>"$out/scan/$name"
	i=$((i + 1))
done
rm -rf "$out/files"
