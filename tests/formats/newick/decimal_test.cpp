// Exact decimal halves of a root branch: a table of lengths, each row the
// halves written or the reason there are none, and for random plain
// decimals halves that add up to the branch, checked in integers of the
// test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/newick/nwkwrite.h"

namespace {

struct row {
	std::vector<std::string_view> near;
	std::vector<std::string_view> root;   // one length, or a merged branch's two
	std::vector<std::string_view> far;
	const char *a, *b;   // the halves; null for none
};

TEST(decimalhalves, table)
{
	const std::vector<row> table = {
		// halved under an outgroup: a place more, trailing zeros dropped
		{{}, {"0.3"}, {}, "0.15", "0.15"},
		{{}, {"2"}, {}, "1", "1"},
		{{}, {"1"}, {}, "0.5", "0.5"},
		{{}, {"0.000"}, {}, "0", "0"},
		{{}, {"007.50"}, {}, "3.75", "3.75"},
		// at the midpoint: six decimals, whose doubles give 2.0184490000000004
		{{}, {"2.020018"}, {"2.016880"}, "2.018449", "0.001569"},
		{{"1.5", "0.521"}, {"2.020018"}, {"1.0"}, "0.499509", "1.520509"},
		{{"0.000001"}, {"2.020018"}, {}, "1.0100085", "1.0100095"},
		// a half that the doubles put on this branch but lies off it
		{{"3"}, {"1"}, {"1"}, nullptr, nullptr},
		{{}, {"1"}, {"0.25", "0.5"}, "0.875", "0.125"},
		// any decimal: signs, a point with digits on one side
		{{}, {"-1.5"}, {}, "-0.75", "-0.75"},
		{{}, {"+1.5"}, {}, "0.75", "0.75"},
		{{}, {".5"}, {}, "0.25", "0.25"},
		{{}, {"5."}, {}, "2.5", "2.5"},
		{{}, {"-0"}, {}, "0", "0"},
		// a negative branch: both halves between it and zero
		{{"-1"}, {"-5"}, {"-2"}, "-3", "-2"},
		{{"-1"}, {"-5"}, {"-8"}, nullptr, nullptr},
		// with an exponent, written so: its letter, padding and sign
		{{}, {"9e-05"}, {}, "4.5e-05", "4.5e-05"},
		{{}, {"1e-3"}, {}, "5e-4", "5e-4"},
		{{}, {"2.4E+03"}, {}, "1.2E+03", "1.2E+03"},
		{{}, {"3e1"}, {}, "1.5e1", "1.5e1"},
		{{}, {"1.2e-100"}, {}, "6e-101", "6e-101"},
		{{}, {"12E-5"}, {}, "6E-5", "6E-5"},
		{{}, {"2e-01"}, {}, "1e-01", "1e-01"},
		{{}, {"20e-01"}, {}, "1e+00", "1e+00"},
		{{}, {"0e5"}, {}, "0", "0"},
		// the lengths: 0.00029 at the midpoint of a path of three
		{{}, {"0.00037"}, {"0.00021"}, "0.00029", "0.00008"},
		{{}, {"3.7e-04"}, {"0.00021"}, "2.9e-04", "8e-05"},
		{{"9e-05"}, {"0.00037"}, {"3e-05", "2e-04"}, "0.000255", "0.000115"},
		// a merged branch's two lengths, each half in the style of the
		// one nearer it in magnitude (the first of two as near)
		{{}, {"0.283293", "0.283293"}, {}, "0.283293", "0.283293"},
		{{}, {"9e-05", "0.00029"}, {}, "0.00019", "0.00019"},
		{{}, {"9e-05", "2e-05"}, {}, "5.5e-05", "5.5e-05"},
		{{}, {"9e-05", "1.0e-4"}, {}, "9.5e-05", "9.5e-05"},
		{{}, {"9e-05", "0.00011"}, {"0.00016"}, "0.00018", "2e-05"},
		{{}, {"0", "9e-05"}, {}, "4.5e-05", "4.5e-05"},
		{{"0.1"}, {"0.5", "0.25"}, {}, "0.325", "0.425"},
		// no decimal, or too many digits: none
		{{}, {""}, {}, nullptr, nullptr},
		{{}, {}, {}, nullptr, nullptr},
		{{}, {"."}, {}, nullptr, nullptr},
		{{}, {"1e"}, {}, nullptr, nullptr},
		{{}, {"1e+"}, {}, nullptr, nullptr},
		{{}, {"1.5.2"}, {}, nullptr, nullptr},
		{{}, {"--1"}, {}, nullptr, nullptr},
		{{}, {"0x10"}, {}, nullptr, nullptr},
		{{}, {"1e999999"}, {}, nullptr, nullptr},
		{{}, {"123456789012345"}, {}, "61728394506172.5", "61728394506172.5"},
		{{}, {"1234567890123456"}, {}, nullptr, nullptr},
		{{}, {"1.234567890123456e-5"}, {}, nullptr, nullptr},
		{{}, {"1.500000000000000000"}, {}, "0.75", "0.75"},
		{{}, {"100000000000000000000"}, {}, "50000000000000000000", "50000000000000000000"},
		{{}, {"0.000000000000001234"}, {}, "0.000000000000000617", "0.000000000000000617"},
		{{"inf"}, {"1"}, {}, nullptr, nullptr},
		// an overflow of 64 bits in the scaled sums: none
		{{"0.000000000000001"}, {"999999999999999"}, {}, nullptr, nullptr},
		{{"1e-20"}, {"1e10"}, {}, nullptr, nullptr},
		{{"900000000000000"}, {"1"}, {"900000000000000", "900000000000000"}, nullptr, nullptr},
	};
	for (const row &r : table) {
		std::string a = "x", b = "x";
		bool got = decimalhalves(r.near, r.root, r.far, a, b);
		std::string what;
		for (std::string_view s : r.root)
			what += std::string(s) + " ";
		EXPECT_EQ(r.a != nullptr, got) << what;
		if (r.a && got) {
			EXPECT_EQ(r.a, a) << what;
			EXPECT_EQ(r.b, b) << what;
		}
	}
}

// Random plain decimals: the halves add up to the root branch, and a's is
// (root + far - near) / 2, both in units of 10^-9.
TEST(decimalhalves, addUpExactly)
{
	std::mt19937_64 rng(24);
	auto units = [](const std::string &s) {
		std::size_t dot = s.find('.');
		std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
		frac.resize(9, '0');
		return std::stoll(whole) * 1000000000LL + std::stoll(frac);
	};
	auto number = [&] {
		int places = static_cast<int>(rng() % 7);
		std::uint64_t x = rng() % 100000000;
		std::string s = std::to_string(x);
		if (places) {
			if (s.size() <= static_cast<std::size_t>(places))
				s.insert(0, static_cast<std::size_t>(places) + 1 - s.size(), '0');
			s.insert(s.end() - places, '.');
		}
		return s;
	};
	int checked = 0;
	for (int round = 0; round < 2000; round++) {
		std::vector<std::string> ns(rng() % 4), fs(rng() % 4);
		for (auto &s : ns)
			s = number();
		for (auto &s : fs)
			s = number();
		std::string root = number();
		std::vector<std::string_view> nv(ns.begin(), ns.end()), fv(fs.begin(), fs.end());
		std::string a, b;
		long long sn = 0, sf = 0, len = units(root);
		for (auto &s : ns)
			sn += units(s);
		for (auto &s : fs)
			sf += units(s);
		bool inside = len + sf - sn >= 0 && len + sn - sf >= 0;
		std::string_view one[] = {root};
		ASSERT_EQ(inside, decimalhalves(nv, one, fv, a, b)) << root;
		if (!inside)
			continue;
		checked++;
		EXPECT_EQ(len, units(a) + units(b)) << root << " " << a << " " << b;
		EXPECT_EQ(len + sf - sn, 2 * units(a)) << root << " " << a;
	}
	EXPECT_GT(checked, 500);
}

} // namespace
