// The web page's engine: one request from the page's worker run as the
// command line runs it (the program's entry point, over emscripten's
// in-memory files), its standard output and standard error taken apart
// into the result: the trees, each tree's figures, the notes, or the
// error.  Linear in the input and the output.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/topology.h"

using emscripten::val;

// Standard error's bytes, kept by the device that web/engine-pre.js
// makes (a terminal, so that MAD reports its progress; the progress
// lines are taken out there).
EM_JS(int, errsize, (), { return Module.halvorpErr.length; });
EM_JS(void, errtake, (char *to), {
	HEAPU8.set(Module.halvorpErr, to);
	Module.halvorpErr = [];
});

namespace {

struct captured {
	int status = 0;
	std::string out, err;
};

std::string readall(const std::string &path)
{
	std::string s;
	if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
		char b[65536];
		for (std::size_t k; (k = std::fread(b, 1, sizeof b, f)) > 0;)
			s.append(b, k);
		std::fclose(f);
	}
	return s;
}

void writeall(const std::string &path, const std::string &bytes)
{
	std::FILE *f = std::fopen(path.c_str(), "wb");
	bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	if (f)
		ok = std::fclose(f) == 0 && ok;
	if (!ok)
		throw std::runtime_error("cannot write " + path + " in memory");
}

// Every file of dir, so that no run sees the last one's.
void empty(const char *dir)
{
	::mkdir(dir, 0755);
	if (DIR *d = ::opendir(dir)) {
		std::vector<std::string> names;
		while (dirent *e = ::readdir(d))
			if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
				names.push_back(std::string(dir) + "/" + e->d_name);
		::closedir(d);
		for (const std::string &n : names)
			::unlink(n.c_str());
	}
}

// The program run on args in /in, standard output to a file, standard
// error to the device.
captured runargs(std::vector<std::string> args)
{
	args.insert(args.begin(), "halvorp");
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	std::fflush(stdout);
	std::fflush(stderr);
	int out = ::open("/out/stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int err = ::open("/dev/halvorperr", O_WRONLY);
	if (out < 0 || err < 0)
		throw std::runtime_error("the engine's files cannot be opened");
	int was1 = ::dup(1), was2 = ::dup(2);
	::dup2(out, 1);
	::dup2(err, 2);
	::close(out);
	::close(err);
	captured c;
	c.status = run(static_cast<int>(args.size()), argv.data());
	std::fflush(stdout);
	std::fflush(stderr);
	::dup2(was1, 1);
	::dup2(was2, 2);
	::close(was1);
	::close(was2);
	c.out = readall("/out/stdout");
	c.err.resize(static_cast<std::size_t>(errsize()));
	errtake(c.err.data());
	return c;
}

std::string str(const val &o, const char *key, const std::string &none = "")
{
	val v = o[key];
	if (v.isUndefined() || v.isNull())
		return none;
	return v.isString() ? v.as<std::string>() : v.call<std::string>("toString");
}

bool flag(const val &o, const char *key, bool none)
{
	val v = o[key];
	return v.isUndefined() || v.isNull() ? none : v.as<bool>();
}

// A field of a CSV table (RFC 4180).
std::string csvfield(const std::string &s)
{
	std::string q = "\"";
	for (char c : s)
		q += c == '"' ? std::string("\"\"") : std::string(1, c);
	return q + "\"";
}

// The input and the dates written to /in, and the command line that
// options make.  name: the input's name as the messages give it.
std::vector<std::string> request(const std::string &text, const val &options, std::string &name)
{
	empty("/in");
	empty("/out");
	::chdir("/in");
	name = str(options, "fileName", "input");
	for (char &c : name)
		if (c == '/')
			c = '_';
	if (name.empty() || name == "." || name == "..")
		name = "input";
	if (name[0] == '-')
		name = "./" + name;
	writeall(name, text);
	std::vector<std::string> a = {name};
	val og = options["outgroup"];
	std::vector<std::string> names;
	if (og.isArray()) {
		for (unsigned i = 0, n = og["length"].as<unsigned>(); i < n; i++) {
			if (og[i].isNumber())
				a.insert(a.end(), {"-o", og[i].call<std::string>("toString")});
			else
				names.push_back(og[i].as<std::string>());
		}
	} else if (og.isString()) {
		std::string s = og.as<std::string>();
		for (std::size_t at = 0; at <= s.size();) {
			std::size_t e = std::min(s.find(',', at), s.size());
			std::string w = s.substr(at, e - at);
			std::size_t b = w.find_first_not_of(" \t"), z = w.find_last_not_of(" \t");
			if (b != std::string::npos)
				names.push_back(w.substr(b, z - b + 1));
			at = e + 1;
		}
	}
	for (const std::string &n : names)
		a.insert(a.end(), {"--outgroup", n});
	std::string method = str(options, "method");
	if (!method.empty())
		a.insert(a.end(), {"--root", method});
	if (method == "mad")
		a.insert(a.end(), {"--threads", "1"});
	val dates = options["dates"];
	if (dates.isString()) {
		std::string dn = str(options, "datesName", "dates.txt");
		for (char &c : dn)
			if (c == '/')
				c = '_';
		if (dn.empty() || dn[0] == '-' || dn == name)
			dn = "dates.txt";
		writeall(dn, dates.as<std::string>());
		a.insert(a.end(), {"--dates", dn});
	} else if (!dates.isUndefined() && !dates.isNull()) {
		// name -> date, as a table that quotes every field.
		val pairs = val::global("Object").call<val>("entries", dates);
		std::string t = "name,date\n";
		for (unsigned i = 0, n = pairs["length"].as<unsigned>(); i < n; i++)
			t += csvfield(pairs[i][0].as<std::string>()) + "," +
			     csvfield(pairs[i][1].call<std::string>("toString")) + "\n";
		writeall("dates.csv", t);
		a.insert(a.end(), {"--dates", "dates.csv"});
	}
	std::string nonclade = str(options, "nonclade");
	if (!nonclade.empty())
		a.insert(a.end(), {"--nonclade", nonclade});
	std::string labels = str(options, "labels");
	if (!labels.empty())
		a.insert(a.end(), {"--labels", labels});
	std::string from = str(options, "inputFormat");
	if (!from.empty())
		a.insert(a.end(), {"--from", from});
	if (!flag(options, "binaryRoot", true))
		a.push_back("--no-binary-root");
	if (flag(options, "keepGoing", false))
		a.push_back("--keep-going");
	if (flag(options, "allowNegativeRate", false))
		a.push_back("--allow-negative-rate");
	if (flag(options, "markRooted", false))
		a.push_back("--mark-rooted");
	return a;
}

bool startswith(std::string_view s, std::string_view p)
{
	return s.substr(0, p.size()) == p;
}

// The digits at the front of s, taken off (0 if none).
unsigned long number(std::string_view &s)
{
	unsigned long n = 0;
	std::size_t i = 0;
	for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
		n = n * 10 + static_cast<unsigned long>(s[i] - '0');
	s.remove_prefix(i);
	return n;
}

// Nexus output starts, past a byte-order mark and blanks, with #NEXUS
// in any case.
bool isnexus(const std::string &out)
{
	std::size_t at = startswith(out, "\xEF\xBB\xBF") ? 3 : 0;
	while (at < out.size() && std::strchr(" \t\r\n", out[at]))
		at++;
	std::string head = out.substr(at, 6);
	for (char &c : head)
		c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
	return head == "#NEXUS";
}

val bytesof(const std::string &s)
{
	return val(emscripten::typed_memory_view(s.size(), reinterpret_cast<const unsigned char *>(s.data())))
		.call<val>("slice");
}

// A line of standard error: the message without "halvorp: FILE: ", and
// the tree, line and column it names (0 where none).
struct message {
	std::string text;
	unsigned long tree = 0, line = 0, column = 0;
};

message parse(std::string_view l, const std::string &name)
{
	message m;
	std::string_view s = l;
	if (startswith(s, "halvorp: "))
		s.remove_prefix(9);
	std::string head = name + ":";
	if (startswith(s, head)) {
		std::string_view r = s.substr(head.size());
		if (startswith(r, " ")) {
			s = r.substr(1);
		} else if (!r.empty() && r[0] >= '0' && r[0] <= '9') {
			std::string_view p = r;
			unsigned long line = number(p);
			if (startswith(p, ":")) {
				p.remove_prefix(1);
				unsigned long col = number(p);
				if (startswith(p, ": ")) {
					m.line = line;
					m.column = col;
					s = r;
				}
			}
		}
	}
	m.text = std::string(s);
	std::string_view t = s;
	if (startswith(t, "tree ")) {
		t.remove_prefix(5);
		unsigned long k = number(t);
		if (startswith(t, ": "))
			m.tree = k;
	}
	return m;
}

// "METHOD key=value ... branch=NAMES x=X" as {method, key: number, ...,
// branch, x}; undefined where the line is no figures line.
val figures(std::string_view s)
{
	std::size_t sp = s.find(' ');
	std::string_view method = s.substr(0, sp);
	if (sp == std::string_view::npos || (method != "minvar" && method != "rtt" && method != "mad"))
		return val::undefined();
	std::size_t b = s.find(" branch="), x = s.rfind(" x=");
	if (b == std::string_view::npos || x == std::string_view::npos || x < b)
		return val::undefined();
	val f = val::object();
	f.set("method", std::string(method));
	auto num = [](std::string_view v) {
		if (v == "none")
			return val::null();
		std::string z(v);
		if (!z.empty() && z.back() == '%')
			z.pop_back();
		return val(std::strtod(z.c_str(), nullptr));
	};
	for (std::size_t at = sp + 1; at < b;) {
		std::size_t e = std::min(s.find(' ', at), b);
		std::string_view kv = s.substr(at, e - at);
		std::size_t eq = kv.find('=');
		if (eq == std::string_view::npos)
			return val::undefined();
		f.set(std::string(kv.substr(0, eq)), num(kv.substr(eq + 1)));
		at = e + 1;
	}
	f.set("branch", std::string(s.substr(b + 8, x - b - 8)));
	f.set("x", num(s.substr(x + 3)));
	return f;
}

// A Nexus output's tree statements: the name (quotes off), the Newick
// text, and the TRANSLATE table that holds for it (token, name pairs).
struct statement {
	std::string name, newick;
	std::vector<std::pair<std::string, std::string>> table;
};

std::vector<statement> statements(const std::string &t)
{
	std::vector<statement> got;
	std::vector<std::pair<std::string, std::string>> table;
	std::size_t i = 0, n = t.size();
	auto blank = [&] {
		for (;;) {
			while (i < n && static_cast<unsigned char>(t[i]) <= ' ')
				i++;
			if (i < n && t[i] == '[') {
				int depth = 0;
				for (; i < n; i++) {
					depth += t[i] == '[' ? 1 : t[i] == ']' ? -1 : 0;
					if (depth == 0) {
						i++;
						break;
					}
				}
				continue;
			}
			return;
		}
	};
	// A token: quoted (quotes off, '' a quote), or up to a blank, '[' or
	// punctuation.
	auto token = [&] {
		blank();
		std::string w;
		if (i < n && t[i] == '\'') {
			for (i++; i < n; i++) {
				if (t[i] == '\'') {
					if (i + 1 < n && t[i + 1] == '\'') {
						w += '\'';
						i++;
						continue;
					}
					i++;
					break;
				}
				w += t[i];
			}
			return w;
		}
		if (i < n && std::strchr(";,=", t[i]))
			return std::string(1, t[i++]);
		while (i < n && static_cast<unsigned char>(t[i]) > ' ' && !std::strchr(";,=[", t[i]))
			w += t[i++];
		return w;
	};
	auto lower = [](std::string w) {
		for (char &c : w)
			c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
		return w;
	};
	// The rest of a command, quotes and comments passed over.
	auto skip = [&] {
		while (i < n) {
			std::string w = token();
			if (w == ";")
				return;
			if (w.empty() && i < n)
				i++;
		}
	};
	bool intrees = false;
	while (i < n) {
		std::string w = lower(token());
		if (w.empty()) {
			if (i < n)
				i++;
			continue;
		}
		if (w == "#nexus") {
			continue;
		} else if (w == "begin") {
			intrees = lower(token()) == "trees";
			table.clear();
			skip();
		} else if (w == "end" || w == "endblock") {
			intrees = false;
			skip();
		} else if (intrees && w == "translate") {
			for (;;) {
				std::string k = token(), v = token();
				if (k.empty() && i >= n)
					break;
				table.emplace_back(k, v);
				std::string sep = token();
				if (sep != ",")
					break;
			}
		} else if (intrees && (w == "tree" || w == "utree")) {
			statement s;
			s.name = token();
			if (s.name == "*")
				s.name = token();
			if (token() != "=")
				continue;
			blank();
			std::size_t from = i;
			// The tree: to its ';', past quotes and comments.
			while (i < n && t[i] != ';') {
				if (t[i] == '\'' || t[i] == '[') {
					std::size_t at = i;
					if (t[i] == '\'')
						token();
					else
						blank();
					if (i == at)
						i++;
				} else {
					i++;
				}
			}
			if (i < n)
				i++;
			s.newick = t.substr(from, i - from);
			s.table = table;
			got.push_back(std::move(s));
		} else if (w != ";") {
			skip();
		}
	}
	return got;
}

val messagelist(const std::vector<message> &l)
{
	val a = val::array();
	for (const message &m : l)
		a.call<void>("push", m.text);
	return a;
}

// The error thrown to the page: its message and where it is.
val errorof(const message &m)
{
	val e = val::object();
	e.set("message", m.text);
	e.set("tree", m.tree ? val(static_cast<double>(m.tree)) : val::null());
	e.set("line", m.line ? val(static_cast<double>(m.line)) : val::null());
	e.set("column", m.column ? val(static_cast<double>(m.column)) : val::null());
	return e;
}

} // namespace

// {text, bytes, trees: [{number, name, newick, figures, leftOut,
// translate, rttPlot}], notes, status, residuals}, or {error: {message,
// tree, line, column}}.  options.rttPlot: for rtt, each tree's picture
// (--rtt-plot) and the residuals' table (--residuals) too.
val root(std::string text, val options)
{
	std::string name;
	std::vector<std::string> args = request(text, options, name);
	// The page's rtt plot and residuals, the program's own.
	bool plots = flag(options, "rttPlot", false) && str(options, "method") == "rtt";
	std::vector<std::string> run = args;
	if (plots)
		run.insert(run.end(), {"--residuals", "/out/residuals.tsv", "--rtt-plot", "/out/rttplot%d.svg"});
	captured c = runargs(run);
	std::vector<message> notes;
	std::vector<std::pair<unsigned long, val>> figs;
	std::vector<std::pair<unsigned long, std::string>> leftout;
	bool summary = false;
	message last;
	for (std::size_t at = 0; at < c.err.size();) {
		std::size_t e = c.err.find('\n', at);
		if (e == std::string::npos)
			e = c.err.size();
		message m = parse(std::string_view(c.err).substr(at, e - at), name);
		at = e + 1;
		std::string_view body = m.text;
		if (m.tree)
			body.remove_prefix(body.find(": ") + 2);
		val f = m.tree ? figures(body) : val::undefined();
		if (!f.isUndefined()) {
			figs.emplace_back(m.tree, f);
			continue;
		}
		constexpr std::string_view lo = " (left out)";
		if (m.tree && body.size() > lo.size() && body.substr(body.size() - lo.size()) == lo)
			leftout.emplace_back(m.tree, std::string(body.substr(0, body.size() - lo.size())));
		summary = m.text.find(" trees left out: ") != std::string::npos ||
			  m.text.find(" tree left out: ") != std::string::npos;
		notes.push_back(m);
		last = m;
	}
	// The trees as written, numbered past those left out.
	bool nexus = isnexus(c.out);
	std::vector<statement> written;
	if (nexus) {
		written = statements(c.out);
	} else {
		std::string tree = c.out;
		if (c.status == 0 && !c.out.empty() && c.out[0] != '(' && c.out[0] != '[') {
			// A topology file's legacy output: the tree again, strict.
			std::vector<std::string> again = args;
			again.push_back("--newick");
			tree = runargs(again).out;
		}
		for (std::size_t at = 0; at < tree.size();) {
			std::size_t e = tree.find('\n', at);
			if (e == std::string::npos)
				e = tree.size();
			if (e > at)
				written.push_back({"", tree.substr(at, e - at), {}});
			at = e + 1;
		}
	}
	val r = val::object();
	bool failed = c.status != 0 && !summary;
	if (failed) {
		if (notes.empty())
			last.text = "the run ended with status " + std::to_string(c.status);
		else
			notes.pop_back();
		// A place in the input is in the tree after those done.
		if (last.line && !last.tree)
			last.tree = written.size() + leftout.size() + 1;
		r.set("error", errorof(last));
		r.set("notes", messagelist(notes));
		return r;
	}
	val trees = val::array();
	std::size_t w = 0, l = 0, fi = 0;
	for (unsigned long k = 1; w < written.size() || l < leftout.size(); k++) {
		val t = val::object();
		t.set("number", static_cast<double>(k));
		val f = val::null();
		while (fi < figs.size() && figs[fi].first < k)
			fi++;
		if (fi < figs.size() && figs[fi].first == k)
			f = figs[fi].second;
		t.set("figures", f);
		if (l < leftout.size() && leftout[l].first == k) {
			t.set("name", val::null());
			t.set("newick", val::null());
			t.set("leftOut", leftout[l++].second);
		} else {
			const statement &s = written[w++];
			t.set("name", s.name.empty() ? val::null() : val(s.name));
			t.set("newick", s.newick);
			t.set("leftOut", val::null());
			if (plots) {
				std::string pic = readall("/out/rttplot" + std::to_string(k) + ".svg");
				if (pic.empty())
					pic = readall("/out/rttplot.svg");
				if (!pic.empty())
					t.set("rttPlot", pic);
			}
			if (!s.table.empty()) {
				val tr = val::object();
				for (const auto &[token, taxon] : s.table)
					tr.set(token, taxon);
				t.set("translate", tr);
			}
		}
		trees.call<void>("push", t);
	}
	if (plots)
		r.set("residuals", readall("/out/residuals.tsv"));
	r.set("text", c.out);
	r.set("bytes", bytesof(c.out));
	r.set("trees", trees);
	r.set("notes", messagelist(notes));
	r.set("status", c.status);
	return r;
}

// The text drawing (--draw), as standard output has it.
val draw(std::string text, val options)
{
	std::string name;
	std::vector<std::string> args = request(text, options, name);
	args.push_back(flag(options, "ascii", false) ? "--draw=ascii" : "--draw");
	std::string width = str(options, "width");
	if (!width.empty())
		args.insert(args.end(), {"--width", width});
	captured c = runargs(args);
	val r = val::object();
	if (c.status != 0 && c.out.empty()) {
		std::string_view e = c.err;
		while (!e.empty() && e.back() == '\n')
			e.remove_suffix(1);
		r.set("error", errorof(parse(e.substr(e.rfind('\n') == std::string_view::npos ? 0 : e.rfind('\n') + 1), name)));
		return r;
	}
	r.set("text", c.out);
	return r;
}

// The SVG picture (--svg) of tree options.tree (the first written by
// default).
val svg(std::string text, val options)
{
	std::string name;
	std::vector<std::string> args = request(text, options, name);
	args.insert(args.end(), {"--svg", "/out/picture%d.svg"});
	captured c = runargs(args);
	val r = val::object();
	std::string k = str(options, "tree");
	std::string pic;
	if (k.empty()) {
		// The lowest-numbered picture.
		unsigned long least = 0;
		if (DIR *d = ::opendir("/out")) {
			while (dirent *e = ::readdir(d)) {
				std::string_view f = e->d_name;
				if (!startswith(f, "picture"))
					continue;
				f.remove_prefix(7);
				unsigned long i = number(f);
				if (f == ".svg" && i && (!least || i < least))
					least = i;
			}
			::closedir(d);
		}
		k = std::to_string(least);
	}
	pic = readall("/out/picture" + k + ".svg");
	if (pic.empty()) {
		std::string_view e = c.err;
		while (!e.empty() && e.back() == '\n')
			e.remove_suffix(1);
		message m = parse(e.substr(e.rfind('\n') == std::string_view::npos ? 0 : e.rfind('\n') + 1), name);
		if (m.text.empty())
			m.text = "no picture of tree " + k;
		r.set("error", errorof(m));
		return r;
	}
	r.set("text", pic);
	return r;
}

EMSCRIPTEN_BINDINGS(halvorp)
{
	emscripten::function("root", &root);
	emscripten::function("draw", &draw);
	emscripten::function("svg", &svg);
}
