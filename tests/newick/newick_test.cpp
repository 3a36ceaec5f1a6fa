// Name shortening, and the writer on a root branch set by hand.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "newick/newick.h"
#include "support.h"

namespace {

TEST(shortname, labels)
{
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

std::string written()
{
	char *buf = nullptr;
	std::size_t len = 0;
	outfp = open_memstream(&buf, &len);
	writetree();
	std::fclose(outfp);
	outfp = stdout;
	std::string s(buf, len);
	std::free(buf);
	return s;
}

TEST(writetree, internalRootaFromAssemblyOrder)
{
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

	load(topo(6, six));
	idnflg = 1;
	roota = nd(8);
	rootb = nd(9);
	EXPECT_EQ("(((s1:0.100000,s2:0.200000)7:0.050000,s3:0.300000)8:0.150000,\n"
		  "(s6:0.600000,s5:0.500000)10:0.250000,s4:0.400000);\n",
		  written());
}

} // namespace
