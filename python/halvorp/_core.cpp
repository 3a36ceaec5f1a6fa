// The core in process for Python: one request, made plain by
// halvorp/__init__.py and checked by the core's check (the words of its
// options by the core's parsers), run through halvorp::run with the GIL
// released.  The trees' text is kept in the sink's own blocks and copied
// once into the str handed back (a block at a time, each freed as it is
// copied), so that a run holds its output once; each Newick tree's text is
// a slice of it, by offsets, not a copy.  A MAD run asks Python for a
// pending signal now and then (on the calling thread, which alone can
// take it), and stops when one raised.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvorp/halvorp.h"

namespace py = pybind11;

namespace {

// The run's text in the blocks the sink hands on, and how many bytes so far.
class blocksink : public halvorp::sink {
public:
	std::vector<std::string> blocks;
	std::size_t size = 0;

	// The bytes written up to now, all of them handed on.
	std::size_t written()
	{
		flush();
		return size;
	}

protected:
	void write(std::string_view bytes) override
	{
		blocks.emplace_back(bytes);
		size += bytes.size();
	}
};

// The blocks as one str (undecodable bytes as lone surrogates, as os.fsdecode
// gives them), each block freed once it is copied.
py::object text(blocksink &s)
{
	s.flush();
	bool ascii = true;
	for (const std::string &b : s.blocks)
		for (unsigned char c : b)
			if (c >= 0x80) {
				ascii = false;
				break;
			}
	if (!ascii) {
		std::string all;
		all.reserve(s.size);
		for (std::string &b : s.blocks) {
			all += b;
			std::string().swap(b);
		}
		s.blocks.clear();
		PyObject *o = PyUnicode_DecodeUTF8(all.data(), static_cast<Py_ssize_t>(all.size()), "surrogateescape");
		if (!o)
			throw py::error_already_set();
		return py::reinterpret_steal<py::object>(o);
	}
	PyObject *o = PyUnicode_New(static_cast<Py_ssize_t>(s.size), 127);
	if (!o)
		throw py::error_already_set();
	char *to = static_cast<char *>(PyUnicode_DATA(o));
	for (std::string &b : s.blocks) {
		std::memcpy(to, b.data(), b.size());
		to += b.size();
		std::string().swap(b);
	}
	s.blocks.clear();
	return py::reinterpret_steal<py::object>(o);
}

py::object str(const std::string &s)
{
	PyObject *o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
	if (!o)
		throw py::error_already_set();
	return py::reinterpret_steal<py::object>(o);
}

// A tree's result, with its text's place in the run's text (Newick input).
struct treeout {
	halvorp::treeresult r;
	std::size_t from = 0, to = 0;
};

// What a fault ends the run with, handed to Python as values.
struct fault {
	bool is = false;
	std::string text, input, reason;
	std::size_t tree = 0, line = 0, column = 0;
};

void take(fault &f, const halvorp::error &e)
{
	f.is = true;
	f.text = e.text;
	f.input = e.input;
	f.reason = e.reason;
	f.tree = e.tree;
	f.line = e.line;
	f.column = e.column;
}

// A fault of the input as a whole, named as the command line names it.
halvorp::error about(const std::string &input, std::string msg)
{
	halvorp::error e(input + ": " + msg);
	e.input = input;
	e.reason = std::move(msg);
	return e;
}

py::object none(std::size_t v)
{
	return v ? py::object(py::int_(v)) : py::object(py::none());
}

// The request of opts, the plain values of __init__.py's _request
// (the dates apart).
halvorp::request requestof(const py::dict &opts)
{
	halvorp::request rq;
	rq.input = static_cast<halvorp::format>(opts["format"].cast<int>());
	for (py::handle n : opts["names"])
		rq.outgroup.add(n.cast<std::string_view>());
	rq.leaves = opts["leaves"].cast<std::vector<std::uint64_t>>();
	rq.method = static_cast<halvorp::method>(opts["method"].cast<int>());
	rq.closest = opts["closest"].cast<bool>();
	rq.names = opts["labelnames"].cast<bool>();
	rq.keepgoing = opts["keepgoing"].cast<bool>();
	rq.threads = opts["threads"].cast<unsigned>();
	rq.negativerate = opts["negativerate"].cast<bool>();
	rq.binary = opts["binary"].cast<bool>();
	rq.mark = opts["mark"].cast<bool>();
	rq.width = opts["width"].cast<int>();
	rq.ascii = opts["ascii"].cast<bool>();
	return rq;
}

// The request of opts against itself, as the command line checks its
// options, before the dates are read: a refusal is raised as Refusal.
void check(const py::dict &opts)
{
	halvorp::asked more;
	more.dates = !opts["dates"].is_none();
	halvorp::check(requestof(opts), more);
}

// opts: the request as plain values, checked (see __init__.py's _request).
py::object run(py::object input, bool isfile, const std::string &name, const py::dict &opts)
{
	halvorp::request rq = requestof(opts);
	std::string want = opts["want"].cast<std::string>();   // "text", "draw" or "svg"
	bool interruptible = opts["interruptible"].cast<bool>();
	std::string datesname = opts["datesname"].cast<std::string>();
	bool datesfile = opts["datesfile"].cast<bool>();
	std::string dates;   // the table's bytes, or the file's name
	if (!opts["dates"].is_none())
		dates = opts["dates"].cast<std::string>();
	std::string path;
	std::string_view bytes;   // the text, which input keeps alive while the run views it
	if (isfile) {
		path = input.cast<std::string>();
	} else {
		char *p = nullptr;
		Py_ssize_t n = 0;
		if (PyBytes_AsStringAndSize(input.ptr(), &p, &n) < 0)
			throw py::error_already_set();
		bytes = std::string_view(p, static_cast<std::size_t>(n));
	}

	blocksink out;
	std::vector<treeout> trees;
	halvorp::result res;
	fault f;
	int openerr = 0;
	std::atomic<bool> stop{false};
	bool raised = false;   // a signal's handler raised: its exception is set
	std::thread::id caller = std::this_thread::get_id();
	double asked = -1;
	if (interruptible)
		rq.onprogress = [&](const halvorp::progress &p) {
			if (std::this_thread::get_id() != caller)
				return !stop.load();
			if (p.seconds - asked >= 0.02 || asked < 0) {
				asked = p.seconds;
				py::gil_scoped_acquire gil;
				if (PyErr_CheckSignals() < 0) {
					raised = true;
					stop = true;
				}
			}
			return !stop.load();
		};
	// A topology file's notes are its program's lines as they stand.
	std::string notes;
	bool topology = false;
	rq.onnote = [&](const halvorp::note &k) {
		if (!topology)
			notes += "halvorp: ";
		notes += k.text;
		notes += '\n';
	};
	{
		py::gil_scoped_release nogil;
		int fd = -1;
		try {
			if (!dates.empty() || datesfile) {
				int dfd = -1;
				if (datesfile) {
					dfd = ::open(dates.c_str(), O_RDONLY | O_CLOEXEC);
					if (dfd < 0)
						throw halvorp::error("dates file " + dates + ": " + std::strerror(errno));
				}
				try {
					halvorp::source d = datesfile ? halvorp::source(dfd, dates, {}, true)
								      : halvorp::source(dates, datesname);
					rq.dates = halvorp::readdates(d, datesname, {}, rq.threads);
				} catch (...) {
					if (dfd >= 0)
						::close(dfd);
					throw;
				}
				if (dfd >= 0)
					::close(dfd);
			}
			if (isfile) {
				fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
				struct stat st;
				if (fd < 0)
					openerr = errno;
				else if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
					openerr = EISDIR;   // as open() in Python says it
			}
			if (!openerr) {
				halvorp::source in = isfile ? halvorp::source(fd, name, {}, true) : halvorp::source(bytes, name);
				halvorp::outputs to;
				if (want == "draw")
					to.drawings = &out;
				else if (want == "svg")
					to.svg = &out;
				else
					to.trees = &out;
				// As the command line chooses its path: a compressed input
				// refused whatever the format asked, and a format asked
				// that the first bytes deny.
				halvorp::format told = halvorp::formatof(in);
				if (in.look(2) == "\x1f\x8b")
					throw about(name, "compressed input; decompress it first (zcat " +
							     (isfile ? name : std::string("FILE")) + " | halvorp -)");
				if (rq.input == halvorp::format::newick && told == halvorp::format::nexus)
					throw about(name, "this is a Nexus file (it starts with #NEXUS), not "
								    "Newick: leave out --from newick, or give --from nexus");
				if (rq.input == halvorp::format::nexus && told == halvorp::format::newick)
					throw about(name, "this is a Newick file, not Nexus (it does not start "
								    "with #NEXUS): leave out --from nexus, or give --from newick");
				if (rq.input == halvorp::format::nexus && told != halvorp::format::nexus)
					throw about(name, "not a Nexus file: it does not start with #NEXUS");
				if (rq.input != halvorp::format::detect)
					told = rq.input;
				// A Nexus tree's own text comes with its result, and a
				// topology file's in the strict form; a Newick tree's is
				// its line of the run's text.
				bool nexus = told == halvorp::format::nexus;
				topology = told == halvorp::format::topology;
				rq.newick = want == "text" && (nexus || topology);
				std::size_t last = 0;
				to.each = [&](halvorp::treeresult &&r) {
					treeout t;
					t.r = std::move(r);
					if (want == "text" && !t.r.leftout) {
						t.from = last;
						t.to = last = out.written();
					}
					trees.push_back(std::move(t));
				};
				res = halvorp::run(in, std::move(rq), to);
				out.flush();
			}
		} catch (const halvorp::stopped &e) {
			take(f, e);
		} catch (const halvorp::error &e) {
			take(f, e);
		} catch (const std::bad_alloc &) {
			f.is = true;
			f.text = f.reason = "out of memory";
		} catch (const std::length_error &) {
			f.is = true;
			f.text = f.reason = "out of memory";
		} catch (const std::exception &e) {
			// Nothing of the core throws more; were it to, a refusal
			// with its words, not an interpreter left in a bad state.
			f.is = true;
			f.text = f.reason = e.what();
		}
		if (fd >= 0)
			::close(fd);
	}
	if (raised) {
		// The signal's exception, with a note that the run stopped for it.
		PyObject *type, *value, *tb;
		PyErr_Fetch(&type, &value, &tb);
		PyErr_NormalizeException(&type, &value, &tb);
		if (value && PyObject_HasAttrString(value, "add_note")) {
			PyObject *r = PyObject_CallMethod(value, "add_note", "s", "halvorp: the run stopped");
			if (!r)
				PyErr_Clear();
			Py_XDECREF(r);
		}
		PyErr_Restore(type, value, tb);
		throw py::error_already_set();
	}
	py::dict r;
	if (openerr) {
		r["oserror"] = openerr;
		return r;
	}
	if (f.is) {
		r["error"] = py::make_tuple(str(f.text), str(f.input), str(f.reason), none(f.tree), none(f.line),
					    none(f.column));
		r["notes"] = str(notes);
		return r;
	}
	r["error"] = py::none();
	r["text"] = text(out);
	if (!res.summary.empty())
		notes += "halvorp: " + res.summary + "\n";
	r["notes"] = str(notes);
	r["format"] = static_cast<int>(res.input);
	py::list ts;
	for (treeout &t : trees) {
		py::object fig = py::none();
		if (t.r.figures) {
			py::dict d;
			d["method"] = str(t.r.figures->method);
			for (auto &[k, v] : t.r.figures->values)
				d[str(k)] = v ? py::object(py::float_(*v)) : py::object(py::none());
			d["branch"] = str(t.r.figures->branch);
			d["x"] = py::float_(t.r.figures->x);
			fig = d;
		}
		py::object nwk = py::none();
		if (t.r.newick)
			nwk = str(*t.r.newick);
		ts.append(py::make_tuple(t.r.number, str(t.r.name), nwk, t.from, t.to, fig,
					 t.r.leftout ? str(*t.r.leftout) : py::object(py::none())));
	}
	r["trees"] = ts;
	return r;
}

} // namespace

PYBIND11_MODULE(_core, m)
{
	m.doc() = "halvorp's core, run in process (see the halvorp package)";
	// The command line's refusals of the request's words and values.
	py::register_exception<halvorp::error>(m, "Refusal", PyExc_ValueError);
	m.def("methodof", [](std::string_view w) { return static_cast<int>(halvorp::methodof(w)); });
	m.def("closestof", &halvorp::closestof);
	m.def("namesof", &halvorp::namesof);
	m.def("check", &check, py::arg("opts"));
	m.def("run", &run, py::arg("input"), py::arg("isfile"), py::arg("name"), py::arg("opts"));
	m.attr("version") = HALVORP_VERSION;
}
