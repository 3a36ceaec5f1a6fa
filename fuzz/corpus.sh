#!/usr/bin/env bash
# Makes the seed corpora from the end-to-end cases' input files and the
# examples: DIR/run (four header bytes that pick the arguments, then the
# file; see run_fuzz.cpp), DIR/scan (one byte that picks the scanner, then
# the file), DIR/nwk (two header bytes, then a Newick text: the files and
# standard inputs of the Newick input cases; see nwk_fuzz.cpp) and DIR/nex
# (two header bytes, then a Nexus text: the Nexus cases' files and the
# Nexus fixtures; see nex_fuzz.cpp).
# Usage: fuzz/corpus.sh DIR
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
rm -rf "$out"
mkdir -p "$out/files" "$out/run" "$out/scan" "$out/nwkfiles" "$out/nwk" "$out/nexfiles" "$out/nex"

# Every "=== file NAME" section, with its "noeol" flag honoured.
find "$top/tests/e2e/cases" -name '*.case' | sort | while read -r c; do
	base=$(basename "$c" .case)
	case "$c" in
	*/newick-input/*) base="NWK-$base" ;;
	*/cases/nexus/*) base="NEX-$base" ;;
	esac
	awk -v dir="$out/files" -v base="$base" '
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
			if ($2 == "file" || $2 == "stdin") {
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
# The Newick texts are the Newick cases' files and standard inputs, and
# the Newick fixtures; a case's section that names a fixture wrote nothing.
shopt -s nullglob
for f in "$out"/files/NWK-*; do mv "$f" "$out/nwkfiles/"; done
for f in "$out"/files/NEX-*; do mv "$f" "$out/nexfiles/"; done
for f in "$top"/tests/e2e/fixtures/*; do
	case "$f" in
	*.nwk) cp "$f" "$out/nwkfiles/fixture-$(basename "$f")" ;;
	*/fixtures/nexus-*) cp "$f" "$out/nexfiles/fixture-$(basename "$f")" ;;
	*) cp "$f" "$out/files/fixture-$(basename "$f")" ;;
	esac
done
cp "$top"/examples/*.txt "$out/files/"
for f in "$top"/examples/*.nwk; do cp "$f" "$out/nwkfiles/"; done

i=0
for f in "$out"/files/*; do
	name=$(basename "$f")
	# Each file once with no -o (midpoint rooting) and once with a list
	# and options that vary from file to file; all write to -u.
	printf '\x00\x20\x01\x02' >"$out/run/$name"
	cat "$f" >>"$out/run/$name"
	printf "\\x$(printf %02x $((i % 13 + 1)))\\x$(printf %02x $(((i * 37) % 256 | 32)))\\x$(printf %02x $((i % 7 + 1)))\\x$(printf %02x $((i % 5 + 2)))" >"$out/run/$name-o"
	cat "$f" >>"$out/run/$name-o"
	# And with --newick --binary-root: by the names on two lines, or by
	# the midpoint.
	printf "\\x00\\x20\\x$(printf %02x $((i % 7 + 1 | 128 | (i % 2 ? 0 : 64))))\\x$(printf %02x $((i % 5 + 2)))" >"$out/run/$name-n"
	cat "$f" >>"$out/run/$name-n"
	printf "\\x$(printf %02x $((i % 256)))" >"$out/scan/$name"
	cat "$f" >>"$out/scan/$name"
	i=$((i + 1))
done
j=0
for f in "$out"/nwkfiles/*; do
	name=$(basename "$f")
	# Each text once with midpoint rooting to standard output, once with a
	# list and options that vary from text to text.
	printf '\x00\x00' >"$out/nwk/$name"
	cat "$f" >>"$out/nwk/$name"
	printf "\\x$(printf %02x $((j % 11 + 1)))\\x$(printf %02x $(((j * 37) % 256)))" >"$out/nwk/$name-o"
	cat "$f" >>"$out/nwk/$name-o"
	# with --binary-root, by the midpoint or by the names A and B: the
	# length modulo 4 picks them, made 2 or 3 by blanks at the end
	printf '\x00\x00' >"$out/nwk/$name-b"
	cat "$f" >>"$out/nwk/$name-b"
	n=$(wc -c <"$out/nwk/$name-b")
	pad=$(((6 + j % 2 - n % 4) % 4))
	if [ "$pad" -gt 0 ]; then printf '%*s' "$pad" '' >>"$out/nwk/$name-b"; fi
	j=$((j + 1))
done
k=0
for f in "$out"/nexfiles/*; do
	name=$(basename "$f")
	# Each text once at its midpoints, once with a list and options that
	# vary from text to text.
	printf '\x00\x00' >"$out/nex/$name"
	cat "$f" >>"$out/nex/$name"
	printf "\\x$(printf %02x $((k % 7 + 1)))\\x$(printf %02x $(((k * 37) % 256)))" >"$out/nex/$name-o"
	cat "$f" >>"$out/nex/$name-o"
	k=$((k + 1))
done
rm -rf "$out/files" "$out/nwkfiles" "$out/nexfiles"
