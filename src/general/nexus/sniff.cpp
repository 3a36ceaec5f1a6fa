// Format detection.
//
// A regular file is looked at with pread, which leaves its offset where
// it was; anything else (a pipe, a FIFO, a terminal) is read, and the
// bytes read are kept for the reader that follows.  Reads one block of
// 512 bytes unless a byte-order mark and blanks fill it; the decision
// itself is a few compares.
#include "general/nexus/nexus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "common/common.h"

namespace {

constexpr std::size_t peek = 512;   // bytes looked at per read

bool blankbyte(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The format of an input that starts with s; more: s is too short to
// tell and the input goes on.
informat decide(std::string_view s, bool eof, bool &more)
{
	more = false;
	std::size_t n = s.size();
	auto need = [&](std::size_t k) {
		more = n < k && !eof;
		return more;
	};
	if (!s.empty() && s[0] == '\x1f' && need(2))
		return informat::topology;
	if (n >= 2 && s[0] == '\x1f' && s[1] == '\x8b')
		return informat::gzip;
	std::size_t i = 0;
	constexpr std::string_view bom = "\xef\xbb\xbf";
	if (!s.empty() && bom.starts_with(s.substr(0, 3)) && need(3))
		return informat::topology;
	if (s.starts_with(bom))
		i = 3;
	while (i < n && blankbyte(s[i]))
		i++;
	if (i == n) {
		more = !eof;
		return informat::topology;
	}
	if (s[i] == '(' || s[i] == '[')
		return informat::newick;
	if (s[i] != '#' || need(i + 6))
		return informat::topology;
	constexpr std::string_view word = "#nexus";
	for (std::size_t k = 0; k < word.size(); k++)
		if (i + k >= n || (s[i + k] | 0x20) != word[k])
			return informat::topology;
	return informat::nexus;
}

} // namespace

sniffed::sniffed(sniffed &&o) noexcept
	: what(o.what), path(o.path), name(std::move(o.name)), f(std::exchange(o.f, nullptr)), fd(o.fd),
	  head(std::move(o.head))
{
}

sniffed &sniffed::operator=(sniffed &&o) noexcept
{
	if (this != &o) {
		if (f)
			std::fclose(f);
		what = o.what;
		path = o.path;
		name = std::move(o.name);
		f = std::exchange(o.f, nullptr);
		fd = o.fd;
		head = std::move(o.head);
	}
	return *this;
}

sniffed::~sniffed()
{
	if (f)
		std::fclose(f);
}

std::FILE *sniffed::take()
{
	return std::exchange(f, nullptr);
}

sniffed sniff(const char *path)
{
	sniffed s;
	s.path = path;
	s.name = path ? path : "-";
	if (path) {
		s.f = openfile(path, false);
		struct stat st;
		if (s.f && ::fstat(fileno(s.f), &st) == 0 && S_ISDIR(st.st_mode)) {
			std::fclose(s.f);
			s.f = nullptr;
		}
		if (!s.f)
			return s;
		s.fd = fileno(s.f);
	} else {
		s.fd = 0;
	}
	std::string seen;
	bool seek = true, more = true;
	while (more) {
		char b[peek];
		ssize_t k = seek ? ::pread(s.fd, b, sizeof b, static_cast<off_t>(seen.size()))
				 : ::read(s.fd, b, sizeof b);
		if (k < 0 && seek && errno == ESPIPE) {
			seek = false;
			continue;
		}
		if (k < 0 && errno == EINTR)
			continue;
		if (k < 0)
			break;   // a directory, say: its reader says so
		seen.append(b, static_cast<std::size_t>(k));
		if (!seek)
			s.head.append(b, static_cast<std::size_t>(k));
		s.what = decide(seen, k == 0, more);
	}
	return s;
}

void unread(std::FILE *f, std::string &head)
{
	for (std::size_t i = head.size(); i-- > 0;)
		std::ungetc(static_cast<unsigned char>(head[i]), f);
	head.clear();
}
