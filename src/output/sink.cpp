// The general path's output sink: standard output, or a file replaced
// only when the run has written it whole.
//
// The text collects in a 64 KiB buffer written in one call when full.
#include "output/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

sink::sink(const std::string &file) : file_(file)
{
	if (file.empty()) {
		f_ = stdout;
		file_ = "standard output";
		return;
	}
	// A -u name that is a symbolic link is written through, as a plain
	// write would: its target is replaced and the link stays.
	dest_ = file;
	struct stat ln;
	if (::lstat(file.c_str(), &ln) == 0 && S_ISLNK(ln.st_mode)) {
		if (char *real = ::realpath(file.c_str(), nullptr)) {
			dest_ = real;
			std::free(real);
		} else {
			// A link to a file not made yet names where it goes.
			char to[4096];
			ssize_t k = ::readlink(file.c_str(), to, sizeof to);
			if (k > 0 && static_cast<std::size_t>(k) < sizeof to) {
				std::string t(to, static_cast<std::size_t>(k));
				std::size_t slash = file.rfind('/');
				dest_ = t[0] == '/' || slash == std::string::npos ? t : file.substr(0, slash + 1) + t;
			}
		}
	}
	// A new name beside the file, made only by this run ("x": never an
	// existing file).
	for (int k = 0; !f_; k++) {
		tmp_ = dest_ + ".halvorp" + std::to_string(k) + ".tmp";
		f_ = openfile(tmp_.c_str(), true, true);
		if (!f_ && (errno != EEXIST || k >= 1000)) {
			int e = errno;
			tmp_.clear();
			complain("cannot create a file beside " + file + ": " + std::strerror(e));
		}
	}
	// The file keeps its permissions when it is replaced.
	struct stat st;
	if (::stat(dest_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
		::fchmod(fileno(f_), st.st_mode & 07777);
}

sink::~sink()
{
	if (f_ && f_ != stdout)
		std::fclose(f_);
	if (!tmp_.empty() && !committed_)
		std::remove(tmp_.c_str());
}

void sink::drain(std::string_view more)
{
	if (n_)
		putout(f_, file_.c_str(), buf_.get(), n_);
	n_ = 0;
	if (more.size() >= size) {
		putout(f_, file_.c_str(), more.data(), more.size());
	} else {
		more.copy(buf_.get(), more.size());
		n_ = more.size();
	}
}

void sink::endtree()
{
	if (f_ != stdout)
		return;
	drain({});
	flushout(f_, file_.c_str());
}

void sink::commit()
{
	drain({});
	if (f_ == stdout) {
		flushout(f_, file_.c_str());
		return;
	}
	std::FILE *f = f_;
	f_ = nullptr;
	closeout(f, file_.c_str());
	if (std::rename(tmp_.c_str(), dest_.c_str()) != 0)
		complain("cannot replace " + file_ + ": " + std::strerror(errno));
	committed_ = true;
}

