// The readers' buffer: a move of the kept text to the front and a read
// per refill (linear in the input, the text kept moved once a refill);
// lines counted only over the bytes handed out and for a message's place.
#include "run/inbuf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "run/fault.h"

inbuf::inbuf(halvorp::source &from, bool onhuge) : in(from), huge(onhuge)
{
	buf.resize(block, 0, false);
}

bool inbuf::more()
{
	if (eof)
		return false;
	if (base > 0) {
		std::memmove(buf.p, buf.p + base, fill - base);
		fill -= base;
		base = 0;
	}
	if (fill == buf.size())
		buf.resize(buf.size() * 2, fill, huge && hugegranted(&thp));
	long r = in.read(buf.p + fill, buf.size() - fill);
	if (r < 0)
		complain(in.name(), std::string("read error: ") + std::strerror(errno));
	if (r == 0) {
		eof = true;
		return false;
	}
	fill += static_cast<std::size_t>(r);
	return true;
}

long inbuf::intoroom()
{
	if (fill == buf.size())
		return -1;
	long r = in.read(buf.p + fill, buf.size() - fill);
	if (r < 0)
		complain(in.name(), std::string("read error: ") + std::strerror(errno));
	if (r == 0)
		eof = true;
	fill += static_cast<std::size_t>(std::max(r, 0L));
	return r;
}

void inbuf::place(std::size_t k, std::size_t &l, std::size_t &c) const
{
	l = line;
	c = col;
	const char *p = buf.p + base, *e = p + k, *last = nullptr;
	while (const void *q = std::memchr(p, '\n', static_cast<std::size_t>(e - p))) {
		last = static_cast<const char *>(q);
		p = last + 1;
		l++;
	}
	c = last ? 1 + static_cast<std::size_t>(e - (last + 1)) : c + k;
}

void inbuf::advance(std::size_t k)
{
	place(k, line, col);
	base += k;
}
