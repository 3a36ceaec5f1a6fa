// The lexer built as for a library with no from_chars for a double
// (HALVORP_NO_FLOAT_FROM_CHARS: strtod in its place) reads every length
// as the usual build does: the same texts taken, the same double to the
// bit, against from_chars itself on texts of every form, good and bad.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "general/lex/lex.h"

namespace {

// What the usual build takes: a decimal number in full, finite.
bool reference(const std::string &s, double &v)
{
	const char *p = s.data(), *e = p + s.size();
	if (p < e && *p == '+' && (p + 1 == e || p[1] != '-'))
		p++;
	if (p == e || s.find_first_not_of("0123456789.eE+-") != std::string::npos)
		return false;
	auto r = std::from_chars(p, e, v);
	if (r.ptr != e)
		return false;
	if (r.ec == std::errc::result_out_of_range)
		v = std::strtod(std::string(p, e).c_str(), nullptr);
	else if (r.ec != std::errc())
		return false;
	return std::isfinite(v);
}

TEST(lexfallback, readsAsFromChars)
{
	std::mt19937 rng(5);
	const char *parts[] = {"", "-", "+", "+-", "--", "0", "7", "12", "000", ".", ".5", "5.",
			       "e", "E", "e-", "e+", "e308", "e309", "e-320", "e-400", "1", "x", " ",
			       "inf", "nan", "0x1p3", "99999999999999999999", ".000001"};
	std::vector<std::string> texts = {"1e-320", "4.9e-324", "2.5e-324", "1.7976931348623157e308",
					  "1.8e308", "-0", "0.1", "123456789012345678901234567890"};
	for (int k = 0; k < 200000; k++) {
		std::string s;
		for (int j = 1 + static_cast<int>(rng() % 4); j > 0; j--)
			s += parts[rng() % std::size(parts)];
		texts.push_back(s);
	}
	for (const std::string &s : texts) {
		double a = -1, b = -1;
		bool ra = readlength(s, a), rb = reference(s, b);
		ASSERT_EQ(rb, ra) << s;
		if (ra) {
			ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << s << ": " << a << " " << b;
			ASSERT_TRUE(islength(s)) << s;
		}
	}
}

} // namespace
