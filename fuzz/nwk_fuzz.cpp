// Fuzz target: the Newick reader over the text in memory, then the whole
// --from newick run on it as a file.
//
// Input: byte 0 picks an outgroup list (and, with -u, a drawing and its
// width), byte 1 the options; the rest is the Newick text.  The input's
// length modulo 4 picks the names A and B in place of the list (bit 1)
// and --binary-root (bit 2).  The reader's trees must hold together (every live
// node's parent lists it, parents numbered before children, the leaves
// in text order); the run goes twice and both runs must agree byte for
// byte, end with status 0 or 1, and on success write lines that read back
// as trees of the same number of leaves.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/newick/nwkread.h"
#include "fuzzing.h"

namespace {

using namespace fuzzing;

// The number of leaves of each tree in a writer's output, or -1 when a
// line is no tree.
std::vector<long> leafcounts(const std::string &out)
{
	std::vector<long> counts;
	std::size_t i = 0;
	while (i < out.size()) {
		int depth = 0;
		long leaves = 1;
		bool done = false;
		for (; i < out.size() && !done; i++) {
			char c = out[i];
			if (c == '\'') {
				for (i++; i < out.size(); i++)
					if (out[i] == '\'' && !(i + 1 < out.size() && out[i + 1] == '\'' && ++i))
						break;
			} else if (c == '[') {
				while (i < out.size() && out[i] != ']')
					i++;
			} else if (c == '(') {
				depth++;
			} else if (c == ')') {
				depth--;
			} else if (c == ',') {
				leaves++;
			} else if (c == ';') {
				done = true;
			}
			if (depth < 0)
				return {-1};
		}
		if (!done || depth != 0 || i >= out.size() || out[i] != '\n')
			return {-1};
		i++;
		counts.push_back(leaves);
	}
	return counts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setup("nwkfuzz", ".nwk");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int pick = data[0], opts = data[1];
	const std::string &inpath = files.in;
	std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
	writefile(inpath, text);

	// The reader alone, every tree.
	try {
		halvorp::source src(text, inpath);
		nwkreader in(src);
		gtree t;
		while (in.next(t))
			checktree(t);
	} catch (const halvorp::error &e) {
		check(!e.text.empty());
	}
	clear(stderr);

	std::vector<std::string> args = {"halvorp", "--from", "newick", inpath};
	static const char *const lists[][4] = {
		{}, {"1"}, {"2"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"1", "2", "3"}, {"2", "3", "4"},
		{"4", "5"}, {"1", "3"}, {"5"}, {"2", "4", "5", "6"},
	};
	outgroupargs(args, lists[pick % 12], size);
	if (opts & 1)
		args.push_back("-nobranch");
	if (opts & 2)
		args.push_back("-name");
	if (opts & 4) {
		args.push_back("-l");
		args.push_back(std::to_string((opts >> 4) * 10));
	}
	bool tofile = opts & 8;
	if (tofile)
		args.push_back("-u" + files.tree);
	// With -u the drawing goes to standard output beside the trees.
	bool draw = tofile && (pick & 0x80);
	if (draw)
		args.insert(args.end(), {"--draw", "--width", std::to_string(10 + (pick & 0x70))});

	outcome first = twice(args);
	std::string &written = tofile ? first.tree : first.out;
	if (first.status == 0) {
		check(first.err.empty());
		auto counts = leafcounts(written);
		check(!draw || counts.empty() || !first.out.empty());
		check(counts.empty() || counts[0] != -1);
		// What was written reads back and roots again.
		writefile(inpath, written);
		// -o 1 names the first tree's leaf 1 in every later tree, which a
		// later tree may lack: that tree may be refused, but the text must
		// read (no "NAME:LINE:COL:" fault).
		outcome again = once({"halvorp", "--from", "newick", inpath, "-o", "1"});
		check(again.status == 0 || again.status == 1);
		if (again.status == 0)
			check(leafcounts(again.out) == counts);
		checkread(again);
	} else {
		checkfailed(first, tofile);
	}
	return 0;
}
