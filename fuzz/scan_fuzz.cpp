// Fuzz target: the line reader and the field scanners on their own.
//
// Byte 0 picks what is tried on the lines that rdline makes of the rest:
// rdline alone (the lines must give back the input, CR LF read as LF),
// rdname, a run of scanint/scanfloat/scanword/scanlit checked against the
// C library's conversions, strint, or chkconf.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/topology/toporead.h"

namespace {

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG.
void check(bool ok)
{
	if (!ok)
		std::abort();
}

bool isws(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What rdline must make of the input: LF for CR LF, nothing else changed.
std::string expected(const std::string &in)
{
	// A CR is dropped only when an LF follows directly: "a\r\r\nb" becomes "a\r\nb", and a CR that
	// ends the input stays.
	std::string r;
	for (std::size_t i = 0; i < in.size(); i++)
		if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n'))
			r += in[i];
	return r;
}

void names(const std::string &line)
{
	// Both start with values a failure must not leave behind: on -1, rdname has to set num to -1
	// and empty the name.
	int num = 7;
	std::string name = "stale";
	int r = rdname(line, num, name);
	check(r == 0 || r == -1);
	if (r == -1) {
		check(num == -1 && name.empty());
		return;
	}
	check(num >= 0);
	check(name.find('\n') == std::string::npos && name.find('\0') == std::string::npos);
	check(name.empty() || (name.front() != ' ' && name.back() != ' '));
	check(name.empty() || line.find(name) != std::string::npos);
}

void scanners(const std::string &line, unsigned ops)
{
	scanner s = scanof(line);
	const char *begin = line.c_str();
	check(s.p == begin);
	// A NUL inside the line ends the text here, so no scanner may step past it.
	const char *end = begin + std::strlen(begin);
	// Each step takes the low two bits of ops and rotates them out, so 16 steps use all 32 bits
	// once.
	for (int step = 0; step < 16; step++, ops = ops >> 2 | ops << 30) {
		const char *at = s.p;
		const char *text = at;
		while (text < end && isws(*text))
			text++;
		switch (ops & 3) {
		case 0: {
			int v = 0;
			bool ok = scanint(s, v);
			char *e;
			errno = 0;
			// strtoll skips leading blanks itself, so it starts from at, not text. Its wider
			// result is clamped below: 3000000000 must scan as INT_MAX with all its digits
			// consumed.
			long long ref = std::strtoll(at, &e, 10);
			check(ok == (e != at));
			if (ok) {
				check(s.p == e);
				check(v == (ref > INT_MAX ? INT_MAX : ref < INT_MIN ? INT_MIN : ref));
			}
			break;
		}
		case 1: {
			float v = 0;
			bool ok = scanfloat(s, v);
			char *e;
			float ref = std::strtof(at, &e);
			check(ok == (e != at));
			if (ok)
				check(s.p == e && (v == ref || (v != v && ref != ref)));
			break;
		}
		case 2: {
			std::string w;
			bool ok = scanword(s, w);
			check(ok == (text < end));
			if (ok)
				check(!w.empty() && w == std::string(text, s.p) &&
				      (s.p == end || isws(*s.p)));
			break;
		}
		default: {
			bool ok = scanlit(s, "and");
			// A prefix is enough: "android" matches too.
			check(ok == (end - text >= 3 && !std::strncmp(text, "and", 3)));
			break;
		}
		}
		check(s.p >= begin && s.p <= end);
		if (s.p < at)
			check(false);
	}
}

void confidence(std::string line)
{
	std::size_t n = 0;
	for (char c : line)
		n += c == '%';
	std::string before = line;
	try {
		chkconf(line);
	} catch (const topofail &e) {
		// A throw is accepted only if the count of '%' is not exactly one.
		check(n != 1 && e.where == channel::messages &&
		      e.text.rfind("invalid format in input file", 0) == 0);
		return;
	}
	check(n == 1 && line.size() == before.size());
	for (std::size_t i = 0; i < line.size(); i++) {
		// As signed char, bytes from 0x80 up are negative and so fall below 38. '%' is 37 and is
		// blanked too: "a%~" becomes "a ~" with two spaces between.
		auto v = static_cast<signed char>(before[i]);
		check(line[i] == (v < 38 || v > 126 ? ' ' : before[i]));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	int pick = data[0] % 5;
	unsigned ops = data[0] * 0x9e3779b9u;
	std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
	textin src{in};
	std::string line, all;
	lines lf{src};
	for (;;) {
		int r = rdline(lf, line);
		check(r >= 0 && r <= 2);
		all += line;
		std::size_t nl = line.find('\n');
		if (r == 1) {
			check(nl == std::string::npos);
		} else {
			check(nl == line.size() - 1);
			// Only spaces count: "  \n" must return 2, "\t\n" must return 0.
			bool blank = line.find_first_not_of(' ') == line.size() - 1;
			check(blank == (r == 2));
		}
		// The last piece, without a newline, is tried as well before the loop ends.
		if (pick == 1)
			names(line);
		else if (pick == 2)
			scanners(line, ops);
		else if (pick == 3) {
			int v;
			strint(line.c_str(), v);
		} else if (pick == 4)
			confidence(line);
		if (r == 1)
			break;
		// Gives the next line a different run of scanners, still determined by byte 0 alone.
		ops = ops * 2654435761u + 1;
	}
	check(all == expected(in));
	return 0;
}
