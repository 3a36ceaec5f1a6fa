// Outgroup clade search.
//
// getclade walks the tree once from leaf 1 and gives every internal node a
// bit row of the leaves beyond it (OR of its children's rows); findclade
// compares each row's two sides with the outgroup.  Rows hold
// (nseq-1)/8+1 bytes: the walk and the count of each row's sides cost
// O(nseq^2/8); only rows with a side of the outgroup's size are listed.
#include "rooting/rooting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tree/tree.h"

namespace {

void setbit(unsigned char *row, int leaf)
{
	row[(leaf - 1) / 8] |= static_cast<unsigned char>(0x80 >> ((leaf - 1) % 8));
}

bool hasbit(const unsigned char *row, int j)
{
	return row[j / 8] & (0x80 >> (j % 8));
}

// to |= from over len bytes, eight at a time; the last eight may overlap
// the ones before, which an OR does not mind.
void orrow(unsigned char *to, const unsigned char *from, std::size_t len)
{
	auto or8 = [&](std::size_t b) {
		std::uint64_t x, y;
		std::memcpy(&x, to + b, 8);
		std::memcpy(&y, from + b, 8);
		x |= y;
		std::memcpy(to + b, &x, 8);
	};
	if (len < 8) {
		for (std::size_t b = 0; b < len; b++)
			to[b] |= from[b];
		return;
	}
	for (std::size_t b = 0; b + 8 <= len; b += 8)
		or8(b);
	if (len % 8)
		or8(len - 8);
}

// Set bits of a word, in a few instructions where the target has no
// count instruction of its own (std::popcount then calls a library loop).
int bitcount(std::uint64_t w)
{
	w -= w >> 1 & 0x5555555555555555;
	w = (w & 0x3333333333333333) + (w >> 2 & 0x3333333333333333);
	w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0f;
	return static_cast<int>(w * 0x0101010101010101 >> 56);
}

// The set bits among the first n of a row.
int setcount(const unsigned char *row, int n)
{
	int c = 0;
	int full = n / 8;
	int b = 0;
	for (; b + 8 <= full; b += 8) {
		std::uint64_t w;
		std::memcpy(&w, row + b, 8);
		c += bitcount(w);
	}
	// The last whole bytes (at most seven) and the part of the next, in
	// one word.
	std::uint64_t w = 0;
	for (; b < full; b++)
		w = w << 8 | row[b];
	if (n % 8)
		w = w << 8 | static_cast<unsigned char>(row[full] & (0xff << (8 - n % 8)));
	return c + bitcount(w);
}

bool same(const std::vector<int> &side, const std::vector<int> &out, int nout)
{
	for (int m = 0; m < nout; m++)
		if (side[static_cast<std::size_t>(m)] + 1 != out[static_cast<std::size_t>(m)])
			return false;
	return true;
}

} // namespace

void getclade(node *from, node *n)
{
	int flg = orient(n, from);
	if (!oriented(flg)) {
		std::printf("flg =%d cur=%d\n", flg, n->id);
		die(1);
	}
	for (int s : {1, 2})
		if (n->nbr[s])
			getclade(n, n->nbr[s]);
	if (!n->nbr[1] || !n->nbr[2])
		return;
	auto row = cladebits[static_cast<std::size_t>(nclade)];
	std::fill(row.begin(), row.end(), 0);
	for (int s : {1, 2}) {
		node *c = n->nbr[s];
		if (isleaf(c)) {
			setbit(row.data(), c->id);
			continue;
		}
		n->clade[s] = c->clade[0];
		orrow(row.data(), c->clade[0], row.size());
	}
	cladenode[static_cast<std::size_t>(nclade)] = n;
	n->clade[0] = row.data();
	nclade++;
}

int findclade(int n, int nout, const std::vector<int> &out, node **other,
	      node **outside)
{
	std::vector<int> set, clear;
	try {
		set.reserve(static_cast<std::size_t>(n));
		clear.reserve(static_cast<std::size_t>(n));
	} catch (const std::exception &) {
		nomem("integer vector[" + std::to_string(n) + "]\n");
	}
	for (int i = 0; i <= n - 3; i++) {
		const unsigned char *row = cladebits[static_cast<std::size_t>(i)].data();
		// Only a row with a side of the outgroup's size needs its lists.
		int n1 = setcount(row, n);
		int n0 = n - n1;
		if (n0 != nout && n1 != nout)
			continue;
		set.clear();
		clear.clear();
		for (int j = 0; j < n; j++)
			(hasbit(row, j) ? set : clear).push_back(j);
		node *c = cladenode[static_cast<std::size_t>(i)];
		std::printf("%d n1=%d n0=%d %d b %d\n", i, n1, n0, c->id, c->nbr[0]->id);
		if (n0 == nout && same(clear, out, nout)) {
			*other = c;
			*outside = c->nbr[0];
			return 0;
		}
		if (n1 == nout && same(set, out, nout)) {
			*other = c->nbr[0];
			*outside = c;
			return 0;
		}
	}
	return -1;
}
