// Prints std::to_chars of a fixed sequence of doubles and floats (random
// bits, short decimals, powers of two, integers, the extremes), each in
// the shortest form, in %f with 1 and 6 decimals, and read back with
// std::from_chars: the same text from libstdc++ natively and from the web
// build's library with src/web/compat.h.  Linear in the count.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint64_t next()
{
	std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
	return z ^ (z >> 31);
}

template <class T>
void show(T v)
{
	char b[512];
	auto r = std::to_chars(b, b + sizeof b, v);
	*r.ptr = '\0';
	std::printf("%s", b);
	if constexpr (std::is_same_v<T, double>) {
		double back = 0;
		auto f = std::from_chars(b, r.ptr, back);
		bool same = f.ec == std::errc() && f.ptr == r.ptr && (back == v || (v != v && back != back));
		std::printf(" %s", same || !std::isfinite(v) ? "read" : "MISREAD");
		if (std::fabs(v) < 1e15) {
			r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 6);
			*r.ptr = '\0';
			std::printf(" %s", b);
			r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 1);
			*r.ptr = '\0';
			std::printf(" %s", b);
		}
	}
	std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
	long n = argc > 1 ? std::atol(argv[1]) : 100000;
	for (long i = 0; i < n; i++) {
		std::uint64_t u = next();
		double d;
		std::memcpy(&d, &u, sizeof d);
		show(d);
		std::uint32_t w = static_cast<std::uint32_t>(u >> 7);
		float f;
		std::memcpy(&f, &w, sizeof f);
		show(f);
		show(static_cast<double>(next() % 1000000) / 10000.0);
		show(std::ldexp(1.0, static_cast<int>(next() % 2098) - 1074));
		show(std::ldexp(1.0f, static_cast<int>(next() % 277) - 149));
		show(static_cast<double>(static_cast<std::int64_t>(next() >> (next() % 64))));
		show(static_cast<double>(next() % 100000) * std::pow(10.0, static_cast<int>(next() % 60) - 30));
	}
	show(0.0);
	show(-0.0);
	show(std::numeric_limits<double>::max());
	show(std::numeric_limits<double>::denorm_min());
	show(std::numeric_limits<double>::min());
	show(std::numeric_limits<float>::max());
	show(std::numeric_limits<float>::denorm_min());
	// from_chars: what the lexer hands it, and what it must not take.
	const char *texts[] = {"1e400", "1e-400", "+1", " 1", "0x10", "-0x10", ".5", "-.5", "5.", "1e", "1e+", "-", ".", "inf", "nan", "00012.50"};
	for (const char *t : texts) {
		double v = -1;
		auto r = std::from_chars(t, t + std::strlen(t), v);
		std::printf("from_chars(%s): %s used %d ", t,
			    r.ec == std::errc() ? "ok" : r.ec == std::errc::result_out_of_range ? "range" : "invalid",
			    static_cast<int>(r.ptr - t));
		if (r.ec == std::errc())
			show(v);
		else
			std::printf("\n");
	}
}
