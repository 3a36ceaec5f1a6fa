// What the web build's C++ library (Debian's emscripten 3.1.6, libc++ 13)
// lacks of C++20, for that build alone: CMake puts this header before
// every source there.  Each part is defined only where <version> does not
// announce it, so a newer library's own is used as it comes.
//
// to_chars of a double or float gives the shortest text that reads back
// as the same number (the exact integer where the fixed form is chosen
// and the number has no fraction), as libstdc++ writes it: the correctly
// rounded digits of one precision after another, each read back, at most
// 17 (9) tries of a printf and a strtod.  from_chars reads through strtod,
// which the C library rounds correctly.
#pragma once

#include <version>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>
#include <type_traits>

namespace halvorpweb {

// The significant digits (no trailing zeros) and the decimal exponent of
// the shortest text that reads back as v (finite, not zero, positive).
template <class T>
void shortestdigits(T v, char *digits, int &n, int &exp10)
{
	constexpr int most = std::is_same_v<T, float> ? 9 : 17;
	char b[48];
	auto back = [](const char *s) -> T {
		if constexpr (std::is_same_v<T, float>)
			return std::strtof(s, nullptr);
		else
			return std::strtod(s, nullptr);
	};
	// A power of two has a narrower interval below than above: the
	// rounded digits may miss it while the next ones up still read back.
	int e2 = 0;
	bool power2 = std::frexp(v, &e2) == static_cast<T>(0.5);
	for (int p = 1; p <= most; p++) {
		std::snprintf(b, sizeof b, "%.*e", p - 1, static_cast<double>(v));
		char *e = std::strchr(b, 'e');
		int x = std::atoi(e + 1);
		int k = 0;
		for (const char *q = b; q < e; q++)
			if (*q != '.')
				digits[k++] = *q;
		bool ok = back(b) == v;
		if (!ok && power2 && back(b) < v) {
			int i = k - 1;
			while (i >= 0 && digits[i] == '9')
				digits[i--] = '0';
			if (i < 0) {
				digits[0] = '1';
				x++;
			} else {
				digits[i]++;
			}
			char t[48];
			std::snprintf(t, sizeof t, "%c.%.*se%d", digits[0], k - 1, digits + 1, x);
			ok = back(t) == v;
		}
		if (ok || p == most) {
			while (k > 1 && digits[k - 1] == '0')
				k--;
			n = k;
			exp10 = x;
			return;
		}
	}
}

template <class T>
std::to_chars_result shortest(char *first, char *last, T v)
{
	char out[400];
	std::size_t len = 0;
	if (std::isnan(v)) {
		len = static_cast<std::size_t>(std::snprintf(out, sizeof out, "%s", std::signbit(v) ? "-nan" : "nan"));
	} else if (std::isinf(v)) {
		len = static_cast<std::size_t>(std::snprintf(out, sizeof out, "%s", v < 0 ? "-inf" : "inf"));
	} else if (v == 0) {
		len = static_cast<std::size_t>(std::snprintf(out, sizeof out, "%s", std::signbit(v) ? "-0" : "0"));
	} else {
		bool neg = v < 0;
		T a = neg ? -v : v;
		char d[24];
		int n = 0, e = 0;
		shortestdigits(a, d, n, e);
		int expdigits = std::abs(e) >= 100 ? 3 : 2;
		int scilen = n + (n > 1) + 2 + expdigits;
		int fixlen = e >= 0 ? (n <= e + 1 ? e + 1 : n + 1) : 1 + n - e;
		char *o = out;
		if (neg)
			*o++ = '-';
		if (fixlen <= scilen) {
			if (e >= n - 1) {
				// No fraction: the exact integer.
				o += std::snprintf(o, sizeof out - 1, "%.0f", static_cast<double>(a));
			} else if (e >= 0) {
				std::memcpy(o, d, static_cast<std::size_t>(e + 1));
				o += e + 1;
				*o++ = '.';
				std::memcpy(o, d + e + 1, static_cast<std::size_t>(n - e - 1));
				o += n - e - 1;
			} else {
				*o++ = '0';
				*o++ = '.';
				for (int i = 0; i < -e - 1; i++)
					*o++ = '0';
				std::memcpy(o, d, static_cast<std::size_t>(n));
				o += n;
			}
		} else {
			*o++ = d[0];
			if (n > 1) {
				*o++ = '.';
				std::memcpy(o, d + 1, static_cast<std::size_t>(n - 1));
				o += n - 1;
			}
			o += std::snprintf(o, 8, "e%c%0*d", e < 0 ? '-' : '+', expdigits, std::abs(e));
		}
		len = static_cast<std::size_t>(o - out);
	}
	if (len > static_cast<std::size_t>(last - first))
		return {last, std::errc::value_too_large};
	std::memcpy(first, out, len);
	return {first + len, std::errc()};
}

inline std::to_chars_result printed(char *first, char *last, double v, std::chars_format fmt, int precision)
{
	const char *conv = fmt == std::chars_format::fixed	  ? "%.*f"
			   : fmt == std::chars_format::scientific ? "%.*e"
			   : fmt == std::chars_format::hex	  ? "%.*a"
								  : "%.*g";
	int len = std::snprintf(nullptr, 0, conv, precision, v);
	if (len < 0 || len > last - first)
		return {last, std::errc::value_too_large};
	std::unique_ptr<char[]> b(new char[static_cast<std::size_t>(len) + 1]);
	std::snprintf(b.get(), static_cast<std::size_t>(len) + 1, conv, precision, v);
	// printf's hexadecimal form starts "0x"; to_chars' does not.
	const char *p = b.get();
	std::size_t k = static_cast<std::size_t>(len);
	if (fmt == std::chars_format::hex) {
		bool neg = *p == '-';
		std::size_t skip = neg ? 1 : 0;
		std::memmove(b.get() + skip, b.get() + skip + 2, k - skip - 2);
		k -= 2;
	}
	std::memcpy(first, p, k);
	return {first + k, std::errc()};
}

} // namespace halvorpweb

_LIBCPP_BEGIN_NAMESPACE_STD

#if !defined(__cpp_lib_to_chars)
inline to_chars_result to_chars(char *first, char *last, double v)
{
	return halvorpweb::shortest(first, last, v);
}

inline to_chars_result to_chars(char *first, char *last, float v)
{
	return halvorpweb::shortest(first, last, v);
}

inline to_chars_result to_chars(char *first, char *last, double v, chars_format fmt, int precision)
{
	return halvorpweb::printed(first, last, v, fmt, precision);
}

// Decimal forms only, as the callers ask: no leading '+' or space (which
// strtod would take), nothing consumed on failure, and v left as it was
// out of range.
inline from_chars_result from_chars(const char *first, const char *last, double &v,
				    chars_format = chars_format::general)
{
	const char *p = first;
	if (p < last && *p == '-')
		p++;
	if (p == last || *p == '+' || *p == ' ' || (*p >= '\t' && *p <= '\r'))
		return {first, errc::invalid_argument};
	// No hexadecimal form either: "0x1" is the number 0 before the 'x'.
	if (*p == '0' && last - p > 1 && (p[1] == 'x' || p[1] == 'X')) {
		v = *first == '-' ? -0.0 : 0.0;
		return {p + 1, errc()};
	}
	std::size_t n = static_cast<std::size_t>(last - first);
	std::unique_ptr<char[]> z(new char[n + 1]);
	std::memcpy(z.get(), first, n);
	z[n] = '\0';
	char *end = nullptr;
	errno = 0;
	double r = std::strtod(z.get(), &end);
	if (end == z.get())
		return {first, errc::invalid_argument};
	const char *at = first + (end - z.get());
	// strtod says ERANGE for a subnormal too, which from_chars reads.
	if (errno == ERANGE && (r == 0 || std::isinf(r)))
		return {at, errc::result_out_of_range};
	v = r;
	return {at, errc()};
}
#endif

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From &f) noexcept
{
	return __builtin_bit_cast(To, f);
}
#endif

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
unique_ptr<T> make_unique_for_overwrite(size_t n)
	requires is_unbounded_array_v<T>
{
	return unique_ptr<T>(new remove_extent_t<T>[n]);
}
#endif

#if !defined(__cpp_lib_atomic_ref)
// The web build has one thread: the builtins keep the operations whole
// all the same.
template <class T>
class atomic_ref {
	T *p_;

public:
	explicit atomic_ref(T &t) : p_(&t) {}
	T load(memory_order = memory_order_seq_cst) const noexcept { return __atomic_load_n(p_, __ATOMIC_SEQ_CST); }
	void store(T v, memory_order = memory_order_seq_cst) const noexcept
	{
		__atomic_store_n(p_, v, __ATOMIC_SEQ_CST);
	}
	bool compare_exchange_strong(T &expected, T desired, memory_order = memory_order_seq_cst) const noexcept
	{
		return __atomic_compare_exchange_n(p_, &expected, desired, false, __ATOMIC_SEQ_CST,
						   __ATOMIC_SEQ_CST);
	}
};
#endif

#if !defined(__cpp_lib_ranges)
namespace ranges {
template <class R, class T>
auto count(R &&r, const T &v)
{
	return std::count(std::begin(r), std::end(r), v);
}
} // namespace ranges
#endif

_LIBCPP_END_NAMESPACE_STD
