// The general path on the command line: its arguments as a request, the
// outputs as files written whole or not at all, the input opened (or
// taken over from its look at the first bytes), the core's run, its notes
// on standard error, and the outputs put in place together at the end.
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "cli/pertree.h"
#include "cli/progress.h"
#include "cli/words.h"

namespace {

// A picture a tree: each one's file named by its number, checked against
// the run's other files before its tree is written, finished as soon as
// it is whole and put in place with the others.
class picturefiles : public halvorp::treesinks {
public:
	picturefiles(const cliargs &a, std::string pattern, const char *option)
		: a_(a), pattern_(std::move(pattern)), option_(option)
	{
	}
	void check(std::size_t tree) override { refusepicture(a_, treefile(pattern_, tree), option_); }
	halvorp::sink &open(std::size_t tree) override
	{
		files.push_back(std::make_unique<filesink>(treefile(pattern_, tree)));
		return *files.back();
	}
	// Its descriptor and buffer given back at once.
	void close(std::size_t) override { files.back()->finish(); }

	std::vector<std::unique_ptr<filesink>> files;

private:
	const cliargs &a_;
	std::string pattern_;
	const char *option_;
};

// A note on standard error, in one write.
void printnote(const halvorp::note &k)
{
	std::string line = "halvorp: " + k.text + "\n";
	std::fwrite(line.data(), 1, line.size(), stderr);
	std::fflush(stderr);
}

struct closer {
	void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

void rungeneral(const cmdwords &c, sniffed &input)
{
	cliargs a = generalargs(c);
	// The input looked at is the one the command line names.
	bool same = a.input.empty() ? !input.path && input.fd == 0
				    : input.path && a.input == input.path;
	std::unique_ptr<std::FILE, closer> opened(same ? input.take() : nullptr);
	std::string head = same ? std::move(input.head) : std::string();
	filesink out(a.ufile);
	// The pictures and the tables, like -u, are written whole or not at
	// all.
	auto file = [](const std::string &name, bool one) {
		return name.empty() || !one ? nullptr : std::make_unique<filesink>(name);
	};
	std::unique_ptr<filesink> svg = file(a.svg, !pertree(a.svg));
	std::unique_ptr<filesink> report = file(a.report, true);
	std::unique_ptr<filesink> residuals = file(a.residuals, true);
	std::unique_ptr<filesink> plot = file(a.rttplot, !pertree(a.rttplot));
	picturefiles svgs(a, a.svg, "--svg"), plots(a, a.rttplot, "--rtt-plot");
	halvorp::request &rq = a.rq;
	if (rq.method == halvorp::method::mad && ::isatty(2))
		rq.onprogress = progressline();
	rq.onnote = printnote;
	// The drawings go to standard output, beside the -u file; without it
	// in place of the trees' text.
	std::unique_ptr<filesink> screen = a.draw && !a.ufile.empty() ? std::make_unique<filesink>("") : nullptr;
	halvorp::outputs to;
	to.trees = !a.draw || !a.ufile.empty() ? &out : nullptr;
	to.drawings = !a.draw ? nullptr : screen ? screen.get() : &out;
	to.svg = svg.get();
	to.svgs = !a.svg.empty() && pertree(a.svg) ? &svgs : nullptr;
	to.report = report.get();
	to.residuals = residuals.get();
	to.rttplot = plot.get();
	to.rttplots = !a.rttplot.empty() && pertree(a.rttplot) ? &plots : nullptr;
	rq.input = same && input.what == informat::nexus ? halvorp::format::nexus : halvorp::format::newick;
	// A named file not looked at yet is opened now.
	std::string name = a.input.empty() ? "-" : a.input;
	if (!a.input.empty() && !opened) {
		opened.reset(openfile(a.input.c_str(), false));
		if (!opened)
			complain(a.input, std::strerror(errno));
	}
	halvorp::result r;
	{
		halvorp::source in(opened ? fileno(opened.get()) : 0, name, std::move(head), !a.input.empty());
		r = halvorp::run(in, std::move(a.rq), to);
	}
	opened.reset();
	// All in place, or none.
	std::vector<filesink *> outputs = {&out, svg.get(), report.get(), residuals.get(), plot.get(),
					   screen.get()};
	for (const std::unique_ptr<filesink> &p : svgs.files)
		outputs.push_back(p.get());
	for (const std::unique_ptr<filesink> &p : plots.files)
		outputs.push_back(p.get());
	commitall(outputs);
	if (!r.summary.empty())
		complain(r.summary);
}
