// halvorp's core: rooting requests in, results out.
//
// No process I/O and no process-wide state: what a run reads comes from
// a source (a text in memory, or a descriptor its caller opened), what it
// writes goes to the sinks its caller gives, its faults are thrown as
// values with the command line's words, its notes and MAD's progress go
// to callbacks.  Runs share nothing: any number may go at once on
// different threads.  The command line (src/cli/) is one caller of it.
//
//     halvorp::source in(text, "trees.nwk");
//     halvorp::request rq;
//     rq.outgroup = {"macaque"};
//     halvorp::textsink out;
//     halvorp::outputs to;
//     to.trees = &out;
//     halvorp::result r = halvorp::run(in, rq, to);   // out.text(): the trees
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A run stopped by its progress callback.
struct stopped : error {
	stopped() : error("stopped") {}
};

// What the command line prints on standard error while a run goes on,
// after "halvorp: ": a tree left out, the closest split taken, a tree's
// figures and the notes on its dates.
struct note {
	std::size_t tree = 0;      // the tree it is about (0: none)
	std::string text;
};

// How far MAD's scan of one tree has come (for the callback's call).
struct progress {
	std::string_view input;    // the input's name
	std::size_t tree = 0;
	double share = 0;          // of the scan done, 0 to 1
	double seconds = 0;        // since the scan started
	bool done = false;         // the scan has ended, or failed: the last call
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

// Outputs one a tree (a picture a tree): tree K's sink, asked for once
// its picture is made, and closed once that is written whole.  check is
// called for each tree before its text is written, where a caller may
// refuse what the tree's output would be (by throwing).
class treesinks {
public:
	virtual ~treesinks() = default;
	virtual void check(std::size_t) {}
	virtual sink &open(std::size_t tree) = 0;
	virtual void close(std::size_t) {}
};

// The bytes a run reads: a whole text in memory (viewed: the caller keeps
// it while the source lives), or a descriptor its caller opened and
// closes, of which head holds the first bytes when they were read from
// it already (a pipe looked at to tell its format).  name: the input's
// in messages ("-" for standard input); whole: the descriptor is a file
// named on the command line, read from its start (a Nexus file's trees
// are then counted before they are rooted).
class source {
public:
	source() = default;
	source(std::string_view text, std::string name = "-");
	source(int fd, std::string name, std::string head = {}, bool whole = false);
	source(source &&) noexcept = default;
	source &operator=(source &&) noexcept = default;

	const std::string &name() const { return name_; }
	// Up to n bytes into to: 0 at the end, -1 on a read error (errno
	// set).  A read interrupted by a signal is tried again.
	long read(char *to, std::size_t n);
	// The rest can be read without waiting for a writer: a text, or a
	// regular file.
	bool regular() const { return regular_; }
	// The input is read from its start: a text, or a named file.
	bool whole() const { return whole_; }
	// Up to n of the bytes read() would give next, without taking them
	// (fewer at the input's end, or on a read error).
	std::string_view look(std::size_t n);
	// A regular source's size in bytes and up to n of its bytes from
	// offset at (from its start), read on any thread: -1 on an error.
	std::size_t size() const;
	long readat(char *to, std::size_t n, std::size_t at) const;
	// What read() has not given yet, as a source of its own that reads it
	// without taking it from this one: a regular source only.
	source rest() const;
	// The whole input from its start, likewise: a whole regular source only.
	source all() const;

private:
	std::string name_ = "-";
	std::string_view text_;    // a text, and the bytes of it read
	std::size_t at_ = 0;
	int fd_ = -1;              // or a descriptor,
	std::string head_;         // the bytes read from it already, and those given
	std::size_t headat_ = 0;
	std::string seen_;         // a regular file's first bytes, looked at
	long long offset_ = -1;    // read with pread from here (rest, all), or -1
	bool regular_ = true, whole_ = true;
};

// Names back to back: a list of thousands (an outgroup file's) costs
// their bytes and four more each, not a string each.
class names {
public:
	names() = default;
	names(std::initializer_list<std::string_view> l)
	{
		for (std::string_view s : l)
			add(s);
	}
	// Throws std::length_error past 4 GiB in all.
	void add(std::string_view name)
	{
		if (name.size() > UINT32_MAX - all_.size())
			throw std::length_error("names of more than 4 GiB");
		all_.append(name);
		ends_.push_back(static_cast<std::uint32_t>(all_.size()));
	}
	std::size_t size() const { return ends_.size(); }
	bool empty() const { return ends_.empty(); }
	std::string_view operator[](std::size_t i) const
	{
		std::size_t from = i ? ends_[i - 1] : 0;
		return std::string_view(all_.data() + from, ends_[i] - from);
	}
	// All of them, back to back, and each one's end.
	const std::string &bytes() const { return all_; }
	const std::vector<std::uint32_t> &ends() const { return ends_; }

private:
	std::string all_;
	std::vector<std::uint32_t> ends_;
};

enum class format { detect, newick, nexus, topology };
enum class method { midpoint, minvar, rtt, mad };

// The format in's first bytes tell, as run() tells it when the request
// leaves it to them (a compressed input is a topology file here); the
// bytes stay to be read.
format formatof(source &in);

// The leaves' dates for rtt, read from a dates file or table (readdates).
struct datetable;
struct datecolumns {
	std::string name;   // the table's column of names (empty: the usual ones)
	std::string date;   // its column of dates (empty: "date")
};
// The dates of in, named name in messages ("dates file NAME: line 3:
// ..."), on up to threads threads (0: every core).  Throws error.
std::shared_ptr<const datetable> readdates(source &in, const std::string &name,
					   const datecolumns &columns = {}, unsigned threads = 0);

// What a run is asked to do: the command line's options as values.
struct request {
	format input = format::detect;         // --from, or told by the first bytes
	// The outgroup by its leaves' names, or by leaf numbers of the first
	// tree (1-based, text order; each later tree takes the same names);
	// neither: a rooting without one.
	halvorp::names outgroup;
	std::vector<std::uint64_t> leaves;
	halvorp::method method = halvorp::method::midpoint;   // with no outgroup
	bool closest = false;          // an outgroup that is no clade: its closest split
	bool names = false;            // internal labels name nodes, not branches
	bool keepgoing = false;        // a tree that cannot be rooted is left out
	unsigned threads = 0;          // 0: every core; any count gives the same bytes
	// rtt
	std::shared_ptr<const datetable> dates;
	bool negativerate = false;
	double rate = NAN;             // a known rate; NaN: fitted
	double clockfilter = 0;        // interquartile ranges; 0: none
	// The trees' text: the root node of two children (else a top of three),
	// "[&R] " before each Newick tree, lengths and branch labels left out,
	// leaf names shortened (-name), numeric branch labels below lowlimit
	// left out (with low).
	bool binary = true;
	bool mark = false;
	bool nobranch = false;
	bool shortnames = false;
	bool low = false;
	double lowlimit = 0;
	// Each tree's own Newick text in its result, besides the sink's.
	bool newick = false;
	// The drawings: columns, ASCII only, the [&KEY=...] annotation shown
	// as each branch's label.
	int width = 80;
	bool ascii = false;
	std::string drawlabel;
	// The pictures' names, for messages ("--svg NAME draws one tree, and
	// the input holds 3").
	std::string svgname = "tree.svg", rttplotname = "rtt.svg";
	// Callbacks: MAD's progress (called on one of the run's threads at a
	// time; false stops the run), the notes as they come.
	std::function<bool(const progress &)> onprogress;
	std::function<void(const note &)> onnote;
};

// The words of the options that set a request's fields, as the command
// line takes them: --root's, --nonclade's (closest: true; fail),
// --labels' (names: true; support) and --from's; any other is refused
// (throws error) with the command line's words.
method methodof(std::string_view word);
bool closestof(std::string_view word);
bool namesof(std::string_view word);
format inputof(std::string_view word);

// What a run is to be given besides the request's values, as its caller
// knows it before it reads its files and makes its outputs: the names of
// an outgroup file and the dates, not read into the request yet, the
// dates' columns, and the outputs asked for.
struct asked {
	bool names = false;
	std::string_view byname = "--outgroup";   // the names' option, in messages
	bool dates = false;
	datecolumns columns;
	bool draw = false, svg = false, report = false, residuals = false, rttplot = false;
};

// Refuses (throws error, with the command line's words) a request whose
// values do not go together for Newick or Nexus input: an outgroup with
// a criterion, rtt's settings without rtt, rtt without dates, a leaf
// number given twice, ...  Of several faults, the one the command line
// gives for the same options.  run() and root() check their requests so
// themselves, as the outputs they are given ask.
void check(const request &rq, const asked &more = {});

// Where a run writes (null: not written).  A text drawing goes to
// drawings for each tree, an SVG picture to svg (one tree) or svgs (a
// picture a tree); the report's rows, the residuals' table, the rtt
// picture likewise.
struct figures;
struct treeresult;
struct outputs {
	sink *trees = nullptr;         // Newick lines, or the Nexus file echoed
	sink *drawings = nullptr;
	sink *svg = nullptr;
	treesinks *svgs = nullptr;
	sink *report = nullptr;
	sink *residuals = nullptr;
	sink *rttplot = nullptr;
	treesinks *rttplots = nullptr;
	// Each tree's result, as the tree is done.
	std::function<void(treeresult &&)> each;
};

// A criterion's figures: its line's keys and values ("minvar
// variance=1.13333 branch=D,E x=0.916667"), the numbers unrounded.
struct figures {
	std::string method;        // "minvar", "rtt", "mad"
	std::string branch;        // by the leaves of its smaller side
	double x = 0;              // the root's distance from that side's end
	// In the line's order; none: a figure this root has not (rtt's
	// root_date for a rate of zero).
	std::vector<std::pair<std::string, std::optional<double>>> values;
};

struct treeresult {
	std::size_t number = 0;    // in its input, from 1
	std::string name;          // the tree's name (a Nexus statement's, or its label)
	// Where the root is: the root branch by the leaves of its smaller
	// side, and the root's distance from that side's end (NaN where the
	// rooting puts it on no point: an outgroup, unless the root branch is
	// halved).
	std::string branch;
	double x = NAN;
	std::optional<std::string> newick;   // with request.newick, unless left out
	std::optional<halvorp::figures> figures;
	std::optional<std::string> leftout;   // why the tree was left out
};

struct result {
	format input = format::detect;        // as told
	std::size_t trees = 0;                // in the input
	std::vector<std::size_t> leftout;     // the trees left out, by number
	std::vector<note> notes;              // where no onnote takes them
	// The line that ends the command line's run when trees were left out
	// ("in.nwk: 1 of 5 trees left out: 3"); empty otherwise.
	std::string summary;
};

// Roots every tree of in as rq asks, writing to out; rq is the run's own.
// Throws error (stopped, from the progress callback), and whatever a
// sink throws.
//
// A topology file takes the outgroup (names, or leaf numbers as one -o
// option gives them), mark, nobranch, shortnames, low, the drawings and
// newick (the result's text in the strict form, as --newick writes it);
// binary stands for the file's own form, and any other field asked of it
// (binary false among them) is refused with the command line's words.
// Its bytes are the command line's: what that prints on standard output
// goes to trees (to drawings, before the drawing, when trees is null),
// each line it prints on standard error is a note as printed (no
// "halvorp: " before it, tree 0), and its failure is the error's text.
result run(source &in, request rq, const outputs &out);

// The same a tree at a time: a reader of in's trees, each rooted by
// root() on its own (a -o number is a leaf of that tree, and no single
// picture is refused for several), the caller choosing what to do with
// a fault.
struct treevalue;
class tree {
public:
	tree();
	~tree();
	tree(tree &&) noexcept;
	tree &operator=(tree &&) noexcept;
	std::size_t number() const;
	// Its name: a Nexus statement's, or its label.
	const std::string &name() const;

private:
	friend class reader;
	friend treeresult root(tree &t, const request &rq, sink *text);
	std::unique_ptr<treevalue> v_;
};

// in's trees one at a time, its format told by its first bytes; each
// tree's text and values live until the next one is read.
struct readerstate;
class reader {
public:
	explicit reader(source &in, format f = format::detect);
	~reader();
	format input() const;
	// The next tree into t; false at the input's end.  A fault of its
	// text is thrown as its error, and ends the reading.
	bool next(tree &t);
	// The text between the tree before (or the start) and the one next
	// gave, or the end: blanks and comments of a Newick stream; of a
	// Nexus file, every byte before the tree's Newick, which its run
	// echoes (its rooting comment as it stands).
	std::string_view between() const;

private:
	std::unique_ptr<readerstate> s_;
};

// t rooted as rq asks (its input, outgroup, method, dates, writer's
// settings; the notes to rq.onnote): where, its figures, and its text
// onto text when given (a Newick tree's line; a Nexus tree's Newick, the
// ';' after it the next between()'s first byte).  Throws error.
treeresult root(tree &t, const request &rq, sink *text = nullptr);

} // namespace halvorp
