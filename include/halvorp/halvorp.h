// halvorp's core: rooting requests in, results out.  No process I/O and
// no process-wide state: what a run reads comes from a source, what it
// writes goes to sinks the caller gives, its faults are thrown as values
// and its notes are handed to a callback.  The command line (src/cli/)
// is one caller of it.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace halvorp {

// A fault that ends a run, with the words the command line prints after
// "halvorp: ": "in.nwk: tree 3: outgroup is not a clade", or
// "in.nwk:2:14: the length is not a finite decimal number".
struct error : std::exception {
	std::string text;          // the whole message
	std::string input;         // the input's name it starts with (empty: none)
	std::size_t tree = 0;      // the tree's number in its input (0: none)
	std::size_t line = 0;      // where in the input (0: not known)
	std::size_t column = 0;
	std::string reason;        // the words after the input, the tree or the place

	error() = default;
	explicit error(std::string msg) : text(msg), reason(std::move(msg)) {}
	const char *what() const noexcept override { return text.c_str(); }
};

// What the command line prints on standard error while a run goes on,
// after "halvorp: ": a tree left out, the closest split taken, a tree's
// figures and the notes on its dates.
struct note {
	std::size_t tree = 0;      // the tree it is about (0: none)
	std::string text;
};

// Where a run's bytes go: they collect in a buffer of 64 KiB, handed on
// to write() when it fills, at flush() and, for a sink that is read as
// it is written, after each tree (endtree).  The writers' calls are
// inline copies into the buffer.
class sink {
public:
	sink() = default;
	virtual ~sink() = default;
	sink(const sink &) = delete;
	sink &operator=(const sink &) = delete;

	void put(std::string_view s)
	{
		if (s.size() > size - n_) {
			drain(s);
		} else {
			s.copy(buf_.get() + n_, s.size());
			n_ += s.size();
		}
	}
	void put(char c)
	{
		if (n_ == size)
			drain({});
		buf_[n_++] = c;
	}
	// Copies the bytes from p on for which keep holds, as they are
	// scanned; returns where they end.
	template <class F>
	const char *putwhile(const char *p, F keep)
	{
		for (;;) {
			char *d = buf_.get() + n_;
			std::size_t room = size - n_, k = 0;
			while (k < room && keep(p[k])) {
				d[k] = p[k];
				k++;
			}
			n_ += k;
			p += k;
			if (k < room)
				return p;
			drain({});
		}
	}
	// After each tree (and each drawing): a sink that is read as it is
	// written hands the tree on here.
	virtual void endtree() {}
	// Hands on every byte held.
	void flush() { drain({}); }

protected:
	// The bytes held, in order.
	virtual void write(std::string_view bytes) = 0;
	// Gives the buffer back: nothing more is put.
	void release() { buf_.reset(); }

private:
	static constexpr std::size_t size = std::size_t(1) << 16;
	std::unique_ptr<char[]> buf_{new char[size]};   // left uninitialised
	std::size_t n_ = 0;

	void drain(std::string_view more)
	{
		if (n_)
			write(std::string_view(buf_.get(), n_));
		n_ = 0;
		if (more.size() >= size) {
			write(more);
		} else {
			more.copy(buf_.get(), more.size());
			n_ = more.size();
		}
	}
};

// A sink into a string.
class textsink : public sink {
public:
	// What was written.
	const std::string &text()
	{
		flush();
		return text_;
	}

protected:
	void write(std::string_view bytes) override { text_.append(bytes); }

private:
	std::string text_;
};

} // namespace halvorp
