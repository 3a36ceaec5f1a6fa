// The web page's engine: the page's options (the Python module's
// keywords in camelCase) made into one halvorp::request, run by the core
// on the text in memory into text sinks, and the result's values handed
// back as the page's: the trees, each one's figures, the notes, or the
// error.  Linear in the input and the output.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvorp/halvorp.h"

using emscripten::val;

// MAD's progress to the worker (Module.halvorpProgress); false from it
// stops the run.
EM_JS(int, showprogress, (double share, double seconds), {
	var f = Module.halvorpProgress;
	return f && f(share, seconds) === false ? 0 : 1;
});

namespace {

using halvorp::format;
using halvorp::method;

[[noreturn]] void refuse(std::string why)
{
	throw halvorp::error(std::move(why));
}

[[noreturn]] void refuse(const std::string &input, const std::string &why)
{
	halvorp::error e(input + ": " + why);
	e.input = input;
	e.reason = why;
	throw e;
}

bool given(const val &v)
{
	return !v.isUndefined() && !v.isNull();
}

std::string str(const val &o, const char *key, const std::string &none = "")
{
	val v = o[key];
	if (!given(v))
		return none;
	return v.isString() ? v.as<std::string>() : v.call<std::string>("toString");
}

bool flag(const val &o, const char *key, bool none)
{
	val v = o[key];
	return given(v) ? v.as<bool>() : none;
}

// A field of a CSV table (RFC 4180).
std::string csvfield(const std::string &s)
{
	std::string q = "\"";
	for (char c : s)
		q += c == '"' ? std::string("\"\"") : std::string(1, c);
	return q + "\"";
}

// The format text's first bytes tell, a compressed input refused as the
// command line refuses it.
format told(std::string_view text, const std::string &name)
{
	if (text.starts_with("\x1f\x8b"))
		refuse(name, "compressed input; decompress it first (zcat " + name + " | halvorp -)");
	halvorp::source in(text, name);
	return halvorp::formatof(in);
}

// A leaf number of the outgroup: a whole number.
std::uint64_t leafnumber(const val &v)
{
	double d = v.as<double>();
	if (!(d >= 0 && d <= 9007199254740992.0 && std::floor(d) == d))
		refuse("invalid leaf number " + v.call<std::string>("toString"));
	return static_cast<std::uint64_t>(d);
}

// The request that options make for text, refused in the command line's
// words where the command line would refuse its options.
struct job {
	std::string name = "input";   // the input's, in messages
	halvorp::request rq;
};

std::string inputname(const val &options)
{
	std::string name = str(options, "fileName", "input");
	return name.empty() ? "input" : name;
}

job jobof(const std::string &text, const val &options)
{
	job j;
	halvorp::request &rq = j.rq;
	j.name = inputname(options);
	rq.threads = 1;   // the engine has one thread; any count gives the same bytes
	                  // (a topology file takes none)
	val og = options["outgroup"];
	std::vector<val> parts;
	if (og.isArray()) {
		for (unsigned i = 0, n = og["length"].as<unsigned>(); i < n; i++)
			parts.push_back(og[i]);
	} else if (og.isNumber()) {
		parts.push_back(og);
	} else if (og.isString()) {
		// Names separated by commas, blanks around them left out.
		std::string s = og.as<std::string>();
		for (std::size_t at = 0; at <= s.size();) {
			std::size_t e = std::min(s.find(',', at), s.size());
			std::string w = s.substr(at, e - at);
			std::size_t b = w.find_first_not_of(" \t"), z = w.find_last_not_of(" \t");
			if (b != std::string::npos)
				parts.push_back(val(w.substr(b, z - b + 1)));
			at = e + 1;
		}
	} else if (given(og)) {
		refuse("outgroup: names or leaf numbers");
	}
	for (const val &p : parts) {
		if (p.isNumber())
			rq.leaves.push_back(leafnumber(p));
		else
			rq.outgroup.add(p.as<std::string>());
	}
	rq.method = halvorp::methodof(str(options, "method", "midpoint"));
	rq.closest = halvorp::closestof(str(options, "nonclade", "fail"));
	rq.names = halvorp::namesof(str(options, "labels", "support"));
	std::string word = str(options, "inputFormat");
	format from = word.empty() ? format::detect : halvorp::inputof(word);
	rq.binary = flag(options, "binaryRoot", true);
	rq.keepgoing = flag(options, "keepGoing", false);
	rq.negativerate = flag(options, "allowNegativeRate", false);
	rq.mark = flag(options, "markRooted", false);
	val dates = options["dates"];

	// The format as --from asks, checked against the first bytes.
	format f = from == format::topology ? format::topology : told(text, j.name);
	if (from == format::newick && f == format::nexus)
		refuse(j.name, "this is a Nexus file (it starts with #NEXUS), not Newick: "
			       "leave out --from newick, or give --from nexus");
	if (from == format::nexus && f == format::newick)
		refuse(j.name, "this is a Newick file, not Nexus (it does not start with #NEXUS): "
			       "leave out --from nexus, or give --from newick");
	if (from == format::nexus && f != format::nexus)
		refuse(j.name, "not a Nexus file: it does not start with #NEXUS");
	if (from == format::newick)
		f = format::newick;
	rq.input = f;

	// The options against each other, as the command line checks them,
	// before the dates are read (a topology file's run refuses what it
	// does not take itself).
	if (f == format::topology) {
		rq.threads = 0;
	} else {
		halvorp::asked more;
		more.dates = given(dates);
		halvorp::check(rq, more);
	}

	// A dates file's text, or name -> date as a table that quotes every
	// field.
	if (given(dates)) {
		std::string t, dn;
		if (dates.isString()) {
			t = dates.as<std::string>();
			dn = str(options, "datesName", "dates.txt");
		} else {
			val pairs = val::global("Object").call<val>("entries", dates);
			t = "name,date\n";
			for (unsigned i = 0, n = pairs["length"].as<unsigned>(); i < n; i++)
				t += csvfield(pairs[i][0].as<std::string>()) + "," +
				     csvfield(pairs[i][1].call<std::string>("toString")) + "\n";
			dn = str(options, "datesName", "dates.csv");
		}
		halvorp::source in(t, dn);
		rq.dates = halvorp::readdates(in, dn, {}, rq.threads);
	}
	if (rq.method == method::mad)
		rq.onprogress = [](const halvorp::progress &p) { return showprogress(p.share, p.seconds) != 0; };
	return j;
}

// A message without the input's name before it: "tree 1: ...", or
// "2:14: ..." before a place.
std::string bare(std::string_view text, std::string_view input)
{
	if (!input.empty() && text.size() > input.size() && text.substr(0, input.size()) == input &&
	    text[input.size()] == ':') {
		text.remove_prefix(input.size() + 1);
		if (!text.empty() && text[0] == ' ')
			text.remove_prefix(1);
	}
	return std::string(text);
}

// Why tree k was left out, without "INPUT: tree K: " before it.
std::string whyleftout(std::string_view text, std::string_view input, std::size_t k)
{
	std::string s = bare(text, input), at = "tree " + std::to_string(k) + ": ";
	return s.starts_with(at) ? s.substr(at.size()) : s;
}

val number(std::size_t k)
{
	return k ? val(static_cast<double>(k)) : val::null();
}

// The rejection: {error: {message, tree, line, column}}; input: the
// name the message may start with when the error names none (a topology
// file's).
val failure(const halvorp::error &e, std::string_view input = {})
{
	val x = val::object();
	x.set("message", bare(e.text, e.input.empty() ? input : e.input));
	x.set("tree", number(e.tree));
	x.set("line", number(e.line));
	x.set("column", number(e.column));
	val r = val::object();
	r.set("error", x);
	return r;
}

val bytesof(const std::string &s)
{
	return val(emscripten::typed_memory_view(s.size(), reinterpret_cast<const unsigned char *>(s.data())))
		.call<val>("slice");
}

// A picture a tree, each into a text of its own.
class pictures : public halvorp::treesinks {
public:
	halvorp::sink &open(std::size_t tree) override { return made[tree]; }
	std::map<std::size_t, halvorp::textsink> made;
};

// A criterion's figures: {method, key: value (null: none) ..., branch, x}.
val figuresof(const halvorp::figures &f)
{
	val o = val::object();
	o.set("method", f.method);
	for (const auto &[key, v] : f.values)
		o.set(key, v ? val(*v) : val::null());
	o.set("branch", f.branch);
	o.set("x", f.x);
	return o;
}

} // namespace

// {text, bytes, trees: [{number, name, newick, figures, leftOut,
// rttPlot}], notes, residuals}, or {error: {message, tree,
// line, column}}.  options.rttPlot: for rtt, each tree's root-to-tip
// picture and the residuals' table too.
val root(std::string text, val options)
{
	std::vector<halvorp::treeresult> done;
	std::vector<halvorp::note> notes;
	halvorp::textsink out, residuals;
	pictures plots;
	halvorp::result r;
	job j;
	try {
		j = jobof(text, options);
		bool plotted = flag(options, "rttPlot", false) && j.rq.method == method::rtt;
		j.rq.newick = true;
		j.rq.onnote = [&](const halvorp::note &k) { notes.push_back(k); };
		halvorp::outputs to;
		to.trees = &out;
		to.each = [&](halvorp::treeresult &&t) { done.push_back(std::move(t)); };
		if (plotted) {
			to.residuals = &residuals;
			to.rttplots = &plots;
		}
		halvorp::source in(text, j.name);
		r = halvorp::run(in, std::move(j.rq), to);
	} catch (const halvorp::error &e) {
		return failure(e, inputname(options));
	}
	// A tree's figures are its first note, "tree K: METHOD ...": the
	// result holds them, and the page shows them as printed there.
	std::map<std::size_t, std::string> figured, lines;
	for (const halvorp::treeresult &t : done)
		if (t.figures)
			figured[t.number] = "tree " + std::to_string(t.number) + ": " + t.figures->method + " ";
	val said = val::array();
	for (const halvorp::note &k : notes) {
		std::string s = bare(k.text, j.name);
		if (auto f = figured.find(k.tree); f != figured.end() && s.starts_with(f->second)) {
			lines[k.tree] = s.substr(s.find(": ") + 2);   // "METHOD key=value ..."
			figured.erase(f);
			continue;
		}
		said.call<void>("push", s);
	}
	if (!r.summary.empty())
		said.call<void>("push", bare(r.summary, j.name));
	const std::string &written = out.text();
	val trees = val::array();
	for (halvorp::treeresult &t : done) {
		val o = val::object();
		o.set("number", static_cast<double>(t.number));
		o.set("name", t.leftout || t.name.empty() ? val::null() : val(t.name));
		o.set("newick", t.newick ? val(*t.newick) : val::null());
		o.set("figures", t.figures ? figuresof(*t.figures) : val::null());
		o.set("leftOut", t.leftout ? val(whyleftout(*t.leftout, j.name, t.number)) : val::null());
		if (auto l = lines.find(t.number); l != lines.end())
			o.set("figuresLine", l->second);
		if (auto p = plots.made.find(t.number); p != plots.made.end())
			o.set("rttPlot", p->second.text());
		trees.call<void>("push", o);
	}
	val res = val::object();
	res.set("text", written);
	res.set("bytes", bytesof(written));
	res.set("trees", trees);
	res.set("notes", said);
	if (flag(options, "rttPlot", false))
		res.set("residuals", residuals.text());
	return res;
}

// The text drawing (the command line's --draw), options.width columns,
// options.ascii for ASCII alone.
val draw(std::string text, val options)
{
	halvorp::textsink out;
	try {
		job j = jobof(text, options);
		j.rq.ascii = flag(options, "ascii", false);
		if (val width = options["width"]; given(width)) {
			double d = width.as<double>();
			if (!(d >= 1 && d <= 100000 && std::floor(d) == d))
				refuse("invalid width " + width.call<std::string>("toString"));
			j.rq.width = static_cast<int>(d);
		}
		halvorp::outputs to;
		to.drawings = &out;
		halvorp::source in(text, j.name);
		halvorp::run(in, std::move(j.rq), to);
	} catch (const halvorp::error &e) {
		return failure(e, inputname(options));
	}
	val r = val::object();
	r.set("text", out.text());
	return r;
}

// The SVG picture (the command line's --svg) of tree options.tree, the
// first drawn by default.
val svg(std::string text, val options)
{
	pictures pics;
	try {
		job j = jobof(text, options);
		halvorp::outputs to;
		to.svgs = &pics;
		halvorp::source in(text, j.name);
		halvorp::run(in, std::move(j.rq), to);
	} catch (const halvorp::error &e) {
		return failure(e, inputname(options));
	}
	val r = val::object();
	std::string k = str(options, "tree");
	auto p = k.empty() ? pics.made.begin() : pics.made.find(std::strtoul(k.c_str(), nullptr, 10));
	if (p == pics.made.end())
		return failure(halvorp::error("no picture of tree " + k));
	r.set("text", p->second.text());
	return r;
}

EMSCRIPTEN_BINDINGS(halvorp)
{
	emscripten::function("root", &root);
	emscripten::function("draw", &draw);
	emscripten::function("svg", &svg);
}
