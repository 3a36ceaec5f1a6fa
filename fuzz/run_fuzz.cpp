// Fuzz target: the whole program in process, through run().
//
// Input: byte 0 picks an outgroup list and a drawing, byte 1 the options,
// bytes 2 and 3 give two leaf numbers and the -l value (and the drawing's
// width); the rest is the topology file.  Bit 64 of byte 2 roots by the
// names on the file's lines a and b instead of the list, bit 128 writes
// --newick --binary-root.
// Every input runs twice: the two runs must agree byte for byte (nothing
// may carry over from one run to the next), end with status 0 or 1, and a
// tree written to the -u file must be one well-formed expression.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "support/breaks.h"

namespace {

using namespace fuzzing;

std::vector<std::string> outgroups(int pick, const std::string &a, const std::string &b,
				   const std::string &ab)
{
	switch (pick % 14) {
	case 0: return {};
	case 1: return {"-o", a};
	case 2: return {"-o", a, b};
	case 3: return {"-o" + a, b};
	case 4: return {"-o", "1", "2"};
	case 5: return {"-o", "2", "3"};
	case 6: return {"-o", a, b, ab};
	case 7: return {"-o", "2", "3", "4"};
	case 8: return {"-o", "2", "3", "4", "5", "6"};
	case 9: return {"-o", "1", "2", "3"};
	case 10: return {"-o", a, "-o", "1", "2"};
	case 11: return {"-o", "1", "2", "-o", a};
	case 12: return {"-o", "5", "6"};
	default: return {"-o", "3", "4"};
	}
}

// Line k (from 0) of text without its newline; "" past the end.
std::string lineat(const std::string &text, int k)
{
	std::size_t at = 0;
	for (int j = 0; j < k; j++) {
		at = text.find('\n', at);
		if (at == std::string::npos)
			return "";
		at++;
	}
	return text.substr(at, text.find('\n', at) - at);
}

// One expression: the top level with three members (two for a binary
// root), every other group with two, nothing after ");\n", and no line
// break inside a label or number.
bool wellformed(const std::string &t, int top)
{
	std::vector<int> commas;
	std::size_t i = 0;
	for (; i < t.size(); i++) {
		char c = t[i];
		if (c == '\n') {
			if (!breakok(i ? t[i - 1] : '\n', i + 1 < t.size() ? t[i + 1] : '\n'))
				return false;
		} else if (c == '(') {
			commas.push_back(0);
		} else if (c == ',') {
			if (commas.empty())
				return false;
			commas.back()++;
		} else if (c == ')') {
			if (commas.empty())
				return false;
			int k = commas.back();
			commas.pop_back();
			if (k != (commas.empty() ? top - 1 : 1))
				return false;
			if (commas.empty())
				break;
		} else if (commas.empty() || c == ';') {
			return false;
		}
	}
	return i < t.size() && t.substr(i) == ");\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setup("fuzz", ".txt");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 4)
		return 0;
	int pick = data[0], opts = data[1];
	std::string a = std::to_string(data[2] % 16), b = std::to_string(data[3] % 16);
	std::string ab = std::to_string((data[2] + data[3]) % 16);
	std::string low = std::to_string(static_cast<int>(data[3]) - 28);
	std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
	const std::string &topopath = files.in;
	writefile(topopath, text);
	std::vector<std::string> args = {"halvorp"};
	if (!(opts & 64))
		args.push_back(topopath);
	if (data[2] & 64) {
		// what follows the first blank of lines a and b: names, in a
		// well-formed file
		for (int k : {data[2] % 16, data[3] % 16}) {
			std::string line = lineat(text, k);
			std::size_t sp = line.find(' ');
			args.push_back("--outgroup");
			args.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
		}
	} else {
		for (auto &s : outgroups(pick, a, b, ab))
			args.push_back(s);
	}
	bool binary = data[2] & 128;
	if (binary) {
		args.push_back("--newick");
		args.push_back("--binary-root");
	}
	if (opts & 1)
		args.push_back("-id");
	if (opts & 2)
		args.push_back("-nobranch");
	if (opts & 4)
		args.push_back("-name");
	if (opts & 8) {
		args.push_back("-l");
		args.push_back(low);
	}
	if (opts & 16)
		args.push_back("-l" + low);
	if (opts & 32)
		args.push_back("-u" + files.tree);
	if (opts & 64)
		args.push_back(topopath);
	if (opts & 128)
		args.push_back(topopath);
	switch (pick / 14 % 4) {
	case 1: args.push_back("--draw"); break;
	case 2: args.insert(args.end(), {"--draw=ascii", "--width", std::to_string(data[2])}); break;
	case 3: args.insert(args.end(), {"--svg", files.svg, "--draw"}); break;
	default: break;
	}

	outcome first = twice(args);
	// A name may hold any character; the shape is checked when none of
	// the input's bytes can be taken for the expression's own.
	if (first.status == 0 && (opts & 32) &&
	    text.find_first_of("(),:;") == std::string::npos &&
	    !wellformed(first.tree, binary ? 2 : 3))
		std::abort();
	return 0;
}
