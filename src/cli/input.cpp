// The command line's inputs: the trees' file looked at for its format
// (a regular file with pread, which leaves its offset where it was;
// anything else read, the bytes kept for the reader that follows: one
// block of 512 bytes unless a byte-order mark and blanks fill it), and
// the name files.
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/output.h"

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
	constexpr std::size_t peek = 512;   // bytes looked at per read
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
		s.what = formatof(seen, k == 0, more);
	}
	return s;
}

void unread(std::FILE *f, std::string &head)
{
	for (std::size_t i = head.size(); i-- > 0;)
		std::ungetc(static_cast<unsigned char>(head[i]), f);
	head.clear();
}

namespace {

template <class F>
std::string namesfrom(const char *path, F add)
{
	errno = 0;
	std::FILE *f = openfile(path, false);
	if (!f)
		return errno ? std::strerror(errno) : "cannot be opened";
	halvorp::source in(fileno(f), path);
	std::string why = readnames(in, add);
	std::fclose(f);
	return why;
}

} // namespace

std::string readnames(namelist &l, const char *path)
{
	return namesfrom(path, [&](std::string_view name) {
		if (name.size() > UINT32_MAX - l.all.size())
			return false;
		l.add(name);
		return true;
	});
}

std::string readnames(halvorp::names &l, const char *path)
{
	return namesfrom(path, [&](std::string_view name) {
		if (name.size() > UINT32_MAX - l.bytes().size())
			return false;
		l.add(name);
		return true;
	});
}
