// Fuzz target: the Nexus reader over the text in memory, then the whole
// --from nexus run on it as a file.
//
// Input: byte 0 picks an outgroup list, byte 1 the options; the rest is
// the Nexus text (after "#NEXUS\n" unless it starts with '#').  The
// input's length modulo 4 picks the names A and B in place of the list
// (bit 1) and --binary-root (bit 2).  The reader's pieces must cover the
// text (the text handed out, each tree and its ';' in order make the
// input again) and its trees hold together; the run goes twice and both
// runs must agree byte for byte, end with status 0 or 1, and on success
// write a Nexus file that roots again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/newick/nwkread.h"
#include "formats/nexus/nexus.h"
#include "fuzzing.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setup("nexfuzz", ".nex");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int pick = data[0], opts = data[1];
	std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
	if (text.empty() || text[0] != '#')
		text = "#NEXUS\n" + text;
	const std::string &inpath = files.in;
	writefile(inpath, text);

	// The reader alone: its pieces make the text again.
	try {
		halvorp::source src(text, inpath);
		nexreader in(src);
		parseopts po;
		po.name = in.name();
		gtree t;
		nexpiece p;
		std::string again;
		for (;;) {
			bool more = in.next(p);
			again += p.text;
			if (!more)
				break;
			if (!p.tree)
				continue;
			check(p.n > 0 && p.tree[p.n - 1] == ';');
			check(p.mark == std::string_view::npos || p.mark + 4 <= p.text.size());
			again.append(p.tree, p.n - 1);
			po.index = p.index;
			if (!parse(std::string_view(p.tree, p.n), p.line, p.col, t, po))
				checktree(t);
		}
		check(again == text);
	} catch (const halvorp::error &e) {
		check(!e.text.empty());
	}
	clear(stderr);

	std::vector<std::string> args = {"halvorp", "--from", "nexus", inpath};
	static const char *const lists[][3] = {
		{}, {"1"}, {"2"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"1", "2", "3"}, {"4", "5"},
	};
	outgroupargs(args, lists[pick % 8], size);
	if (opts & 1)
		args.push_back("-nobranch");
	if (opts & 2) {
		args.push_back("-l");
		args.push_back(std::to_string((opts >> 4) * 10));
	}
	bool tofile = opts & 8;
	if (tofile)
		args.push_back("-u" + files.tree);

	outcome first = twice(args);
	std::string &written = tofile ? first.tree : first.out;
	if (first.status == 0) {
		check(first.err.empty());
		// What was written is a Nexus file that roots again.
		writefile(inpath, written);
		// -o 1 names the first tree's leaf 1 in every later tree, which a
		// later block's taxa may lack: that tree may be refused, but the
		// text must read (no "NAME:LINE:COL:" fault).
		outcome again = once({"halvorp", inpath, "-o", "1"});
		check(again.status == 0 || again.status == 1);
		checkread(again);
	} else {
		checkfailed(first, tofile);
	}
	return 0;
}
