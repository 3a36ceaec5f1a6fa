// Name shortening, and the writer on a root branch set by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "driver/driver.h"
#include "newick/newick.h"
#include "support.h"

namespace {

TEST(shortname, labels)
{
	// Rows fit one rule: when the last underscore is at index 2 or later, the label runs from
	// index 2 up to it, so "q_X_Y_Z" gives "X_Y" and "ab_cd" gives nothing. Otherwise the name
	// stays whole, as with "a_b".
	struct {
		const char *name, *label;
	} rows[] = {
		{"p_AB012345_gene", "AB012345"},
		{"q_X_Y_Z", "X_Y"},
		{"ab_cd", ""},
		{"r_M1_", "M1"},
		{"plain", "plain"},
		{"_ab", "_ab"},
		{"a_b", "a_b"},
		{"", ""},
		{"ab", "ab"},
		{"abc_", "c"},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.label, shortname(r.name)) << r.name;
}

// Lengths are written through fixedtext: its text must be printf's "%f"
// for every double, ties of the sixth decimal and huge values included.
TEST(fixedtext, isPrintfFixed)
{
	std::vector<double> vals = {0.0, -0.0, 0.1, -0.05, 0.0000005, 0.0000015, 0.0000025,
				    2.5e-7, -2.5e-7, 1e-9, -1e-9, 0.5, 1234.56789f, 1e15, 1e300,
				    -1.7976931348623157e308, 4.9e-324, 9007199254740993.0, INFINITY,
				    -INFINITY, NAN, 0.1f, 16777217.0, 1e19, 1.8446744073709552e19};
	// Exact ties at the sixth decimal are odd multiples of 2^-7, which these powers reach: 1/128
	// is 0.0078125, halfway between 0.007812 and 0.007813.
	for (int k = -80; k < 80; k++)
		for (double m : {1.0, 3.0, 5.0, 15625.0, 1e6 - 1})
			vals.push_back(std::ldexp(m, k)), vals.push_back(-std::ldexp(m, k));
	std::mt19937_64 rng(3);
	for (int i = 0; i < 100000; i++) {
		auto u = static_cast<std::uint32_t>(rng());
		float f = std::bit_cast<float>(u);
		if (std::isfinite(f))
			vals.push_back(f);
		vals.push_back(std::ldexp(static_cast<double>(rng() % 100000000), -static_cast<int>(rng() % 60)));
		vals.push_back(static_cast<float>(static_cast<double>(rng() % 2000001) / 1e6 - 1.0));
		double d = std::bit_cast<double>(rng());
		if (std::isfinite(d) && std::fabs(d) < 1e40)
			vals.push_back(d);
	}
	// The longest text, that of -1.7976931348623157e308, takes a sign, 309 digits, a point, six
	// decimals and the final NUL: 318 bytes.
	char got[fixedlen], want[fixedlen];
	for (double v : vals) {
		int n = fixedtext(got, v);
		int w = std::snprintf(want, sizeof want, "%f", v);
		// Comparing texts rather than values lets NAN be checked and tells -0.0 from 0.0.
		ASSERT_STREQ(want, got) << std::hexfloat << v;
		ASSERT_EQ(w, n) << std::hexfloat << v;
	}
}

std::string written()
{
	char *buf = nullptr;
	std::size_t len = 0;
	outfp = open_memstream(&buf, &len);
	writetree();
	// buf and len are only settled once the stream is flushed or closed, so this precedes the
	// copy. The buffer stays the caller's to free.
	std::fclose(outfp);
	outfp = stdout;
	std::string s(buf, len);
	std::free(buf);
	return s;
}

TEST(writetree, internalRootaFromAssemblyOrder)
{
	// Each triple is two node numbers and a length; leaves are 1 to 6, internal nodes 7 to 10.
	const char *six = "1 7 0.1  2 7 0.2  7 8 0.05  3 8 0.3  8 9 0.15  4 9 0.4"
			  "  9 10 0.25  5 10 0.5  6 10 0.6";
	load(topo(6, six));
	roota = nd(8);
	rootb = nd(9);
	EXPECT_EQ("(((s1:0.100000,s2:0.200000)0.050000,s3:0.300000)0.150000,(s6:0.600000,\n"
		  "s5:0.500000)0.250000,s4:0.400000);\n",
		  written());
	EXPECT_EQ(0, npending);
	// Every node but rootb now faces its parent; rootb faces roota.
	EXPECT_EQ(nd(8), nd(9)->nbr[0]);
	EXPECT_EQ(nd(9), nd(10)->nbr[0]);
	EXPECT_EQ(nd(9), nd(8)->nbr[0]);

	// Loaded afresh because the first write turned the neighbour order around.
	load(topo(6, six));
	idnflg = 1;
	roota = nd(8);
	rootb = nd(9);
	// The added node numbers lengthen the line, so its break falls one comma earlier than above.
	EXPECT_EQ("(((s1:0.100000,s2:0.200000)7:0.050000,s3:0.300000)8:0.150000,\n"
		  "(s6:0.600000,s5:0.500000)10:0.250000,s4:0.400000);\n",
		  written());
}

} // namespace
