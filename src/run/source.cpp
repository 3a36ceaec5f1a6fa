// The bytes of an input: a text in memory, copied out as asked, or a
// descriptor read with read(2), the bytes looked at before it first; a
// regular file's rest or whole read again with pread, which leaves its
// offset where it is.  Each call costs one copy or one system call.
#include "halvorp/halvorp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace halvorp {

source::source(std::string_view text, std::string name) : name_(std::move(name)), text_(text) {}

source::source(int fd, std::string name, std::string head, bool whole)
	: name_(std::move(name)), fd_(fd), head_(std::move(head)), whole_(whole)
{
	struct stat st;
	regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

long source::read(char *to, std::size_t n)
{
	if (fd_ < 0) {
		std::size_t k = std::min(n, text_.size() - at_);
		if (k)
			std::memcpy(to, text_.data() + at_, k);
		at_ += k;
		return static_cast<long>(k);
	}
	if (headat_ < head_.size()) {
		std::size_t k = std::min(n, head_.size() - headat_);
		std::memcpy(to, head_.data() + headat_, k);
		headat_ += k;
		if (headat_ == head_.size())
			std::string().swap(head_), headat_ = 0;
		return static_cast<long>(k);
	}
	for (;;) {
		ssize_t r = offset_ >= 0 ? ::pread(fd_, to, n, static_cast<off_t>(offset_)) : ::read(fd_, to, n);
		if (r >= 0) {
			if (offset_ >= 0)
				offset_ += r;
			return static_cast<long>(r);
		}
		if (errno != EINTR)
			return -1;
	}
}

std::string_view source::look(std::size_t n)
{
	if (fd_ < 0)
		return text_.substr(at_, n);
	while (head_.size() - headat_ < n && !regular_) {
		std::size_t had = head_.size();
		head_.resize(headat_ + n);
		ssize_t r = ::read(fd_, head_.data() + had, head_.size() - had);
		head_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
		if (r == 0 || (r < 0 && errno != EINTR))
			break;
	}
	if (head_.size() - headat_ >= n || !regular_)
		return std::string_view(head_).substr(headat_, n);
	// A regular file's next bytes, read again when they are read.
	seen_ = head_.substr(headat_);
	off_t at = offset_ >= 0 ? static_cast<off_t>(offset_) : ::lseek(fd_, 0, SEEK_CUR);
	std::size_t had = seen_.size();
	seen_.resize(n);
	ssize_t r = at < 0 ? -1 : ::pread(fd_, seen_.data() + had, n - had, at);
	seen_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
	return seen_;
}

std::size_t source::size() const
{
	if (fd_ < 0)
		return text_.size();
	struct stat st;
	return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size)
							     : static_cast<std::size_t>(-1);
}

long source::readat(char *to, std::size_t n, std::size_t at) const
{
	if (fd_ < 0) {
		std::size_t k = at < text_.size() ? std::min(n, text_.size() - at) : 0;
		if (k)
			std::memcpy(to, text_.data() + at, k);
		return static_cast<long>(k);
	}
	for (;;) {
		ssize_t r = ::pread(fd_, to, n, static_cast<off_t>(at));
		if (r >= 0 || errno != EINTR)
			return static_cast<long>(r);
	}
}

source source::rest() const
{
	if (fd_ < 0)
		return source(text_.substr(at_), name_);
	source s;
	s.name_ = name_;
	s.fd_ = fd_;
	s.head_ = head_.substr(headat_);
	s.regular_ = regular_;
	s.whole_ = false;
	off_t at = offset_ >= 0 ? static_cast<off_t>(offset_) : ::lseek(fd_, 0, SEEK_CUR);
	if (at < 0) {
		// Where the reading is cannot be told: nothing to read again.
		s.fd_ = -1;
		s.regular_ = false;
	}
	s.offset_ = at;
	return s;
}

source source::all() const
{
	if (fd_ < 0)
		return source(std::string_view(text_.data(), text_.size()), name_);
	source s;
	s.name_ = name_;
	s.fd_ = fd_;
	s.regular_ = regular_;
	s.offset_ = 0;
	return s;
}

} // namespace halvorp
