// The progress line: cut to the terminal's width (a code point a column)
// and written whole each time, padded over the last one; a few hundred
// bytes twice a second.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

// The columns of the terminal on fd: its window's, else $COLUMNS, else 80.
int termcolumns(int fd)
{
	struct winsize ws = {};
	if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
		return ws.ws_col;
	const char *e = std::getenv("COLUMNS");
	int k = 0;
	for (const char *p = e ? e : ""; *p >= '0' && *p <= '9' && k <= 10000; p++)
		k = k * 10 + (*p - '0');
	return k > 0 && k <= 10000 ? k : 80;
}

// The columns text takes: a column a character of UTF-8.
std::size_t width(std::string_view s)
{
	std::size_t k = 0;
	for (char ch : s)
		k += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
	return k;
}

// The line, cut to the terminal's columns (less one, so that the cursor
// does not wrap): the input's name shortened from the front first.
std::string line(const halvorp::progress &p, double left, int columns)
{
	char tail[96];
	std::snprintf(tail, sizeof tail, ": tree %zu: mad %3.0f%% done, %.0f s left", p.tree,
		      100 * p.share, left);
	std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
	std::string head = "halvorp: ";
	std::string_view name = p.input;
	std::size_t fixed = width(head) + width(tail);
	if (fixed + width(name) > room && fixed + 4 <= room) {
		std::size_t keep = room - fixed - 3, at = name.size();
		for (std::size_t got = 0; at > 0 && got < keep;)
			got += (static_cast<unsigned char>(name[--at]) & 0xC0) != 0x80;
		name = name.substr(at);
		head += "...";
	} else if (fixed + width(name) > room) {
		name = {};
	}
	std::string s = head.append(name).append(tail);
	// cut at a character's start
	std::size_t cols = 0, at = 0;
	for (; at < s.size(); at++)
		if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && cols++ == room)
			break;
	s.resize(at);
	return s;
}

// What the line has shown of the scan so far.
struct shown {
	int columns;
	int width = 0;       // the line's, once shown
	bool once = false;
	double at = 0;       // when, in the scan's seconds
};

} // namespace

std::function<bool(const halvorp::progress &)> progressline()
{
	auto s = std::make_shared<shown>();
	s->columns = termcolumns(2);
	return [s](const halvorp::progress &p) {
		if (p.done) {
			if (s->width > 0)
				std::fprintf(stderr, "\r%*s\r", s->width, "");
			*s = shown{s->columns};
			return true;
		}
		if (p.seconds < 2 || (s->once && p.seconds - s->at < 0.5))
			return true;
		s->once = true;
		s->at = p.seconds;
		try {
			std::string l = line(p, p.seconds / p.share - p.seconds, s->columns);
			int cols = static_cast<int>(width(l));
			std::fprintf(stderr, "\r%s%*s", l.c_str(), std::max(0, s->width - cols), "");
			s->width = std::max(s->width, cols);
		} catch (const std::bad_alloc &) {
		}
		return true;
	};
}
