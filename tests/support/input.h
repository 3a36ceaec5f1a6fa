// The core's readers over a file a test names: the file opened as a
// command line would open it, and closed with the reader.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "formats/newick/nwkread.h"
#include "formats/nexus/nexus.h"
#include "halvorp/halvorp.h"

// The file at path as a source (named by path), or standard input for
// "-": an fd of -1 where it does not open, which reads as an error.
struct openedfile {
	int fd;
	halvorp::source src;
	explicit openedfile(const std::string &path)
		: fd(path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
		  src(fd, path, {}, path != "-")
	{
	}
	~openedfile()
	{
		if (fd > 0)
			::close(fd);
	}
	openedfile(const openedfile &) = delete;
	openedfile &operator=(const openedfile &) = delete;
};

struct filereader : private openedfile, public nwkreader {
	explicit filereader(const std::string &path, const parseopts &o, std::size_t most = maxtext)
		: openedfile(path), nwkreader(src, o, most)
	{
	}
	explicit filereader(const std::string &path, bool values = true, std::size_t most = maxtext)
		: openedfile(path), nwkreader(src, values, most)
	{
	}
};

struct nexfilereader : private openedfile, public nexreader {
	explicit nexfilereader(const std::string &path) : openedfile(path), nexreader(src) {}
};
