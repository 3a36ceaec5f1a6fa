// Output: the end of a run, its messages, and every checked write of a
// tree or a picture, on the process's streams and files: the front end's
// alone (topology.cpp and general.cpp).
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "halvorp/halvorp.h"
#include "run/fault.h"

// Ends the run with a status; prints nothing.  The message comes first.
struct runend {
	int status;
};
[[noreturn]] void die(int status);

// A fault of the core, as the command line shows it: "halvorp: " and its
// message on standard error in one write; returns the status, 1.
int printerror(const halvorp::error &e);

// Opens path for reading, or for writing (created, or emptied; with
// fresh, only created: an existing file is an error), never on
// descriptor 0, 1 or 2: a closed standard stream stays closed, so that a
// write meant for it fails instead of landing in the file.  nullptr, with
// errno set, when it cannot be opened.
FILE *openfile(const char *path, bool write, bool fresh = false);

// Checked output, for every stream that receives a tree, and for the
// messages on standard output.  name is the stream's name in the report:
// the file's name, or "standard output".
//
// putout writes n bytes of s to f, flushout flushes f, closeout flushes
// and closes it (standard output stays open: a duplicate of its
// descriptor is closed instead, which reports what closing it would).
// When one of them fails, the run ends with status 1 and one line on
// standard error, "halvorp: write error on NAME: REASON\n" (REASON is the
// system's text for the error); nothing more is written to f.
void putout(FILE *f, const char *name, const char *s, std::size_t n);
void flushout(FILE *f, const char *name);
void closeout(FILE *f, const char *name);
[[noreturn]] void writefail(const char *name, int err);

// Messages on standard output do not end the run when they cannot be
// written (a -u file still gets its tree): msgflush flushes them and
// remembers the first failure; endmessages, at the end of the run,
// flushes and checks standard output once more, reports a remembered
// failure (unless a write error line is out already) and returns 1 for
// it, else status.
void msgflush();
int endmessages(int status);

// Forgets a failed write to standard output, for the next run in the
// same process.
void outputreset();

// Where a write to name lands: through every symbolic link, made or
// dangling, with the directory resolved; name itself where that cannot
// be told.
std::string writtenpath(const std::string &name);

// Checked output of the general path, buffered as every sink is
// (putout's report: a failure ends the run with "halvorp: write error on
// NAME: REASON").  The file is one of:
// - empty: standard output;
// - /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N (however
//   spelled, or through a link to one): that descriptor, as the process
//   holds it (a shell's ">>" appends);
// - a name that is there and is not a regular file (a device, a FIFO):
//   written in place, opened as the shell's ">" would;
// - else a regular file, or one not made yet (through a symbolic link, its
//   target): a new file in its directory, with the old one's owner, group
//   and mode, replaces it at commit(), so that the old file stays whole
//   until then (a hard link to it keeps the old text).  A sink destroyed
//   before commit() leaves nothing: the new file has no name until then
//   where the system allows, else handlers of SIGINT, SIGTERM, SIGHUP and
//   SIGPIPE remove it.  A directory that takes no new file is refused at
//   once, and so is a name that leads to no file (a loop of links).
// Every target but a replaced file gets each tree as it ends.
struct pendingfile;

class filesink : public halvorp::sink {
public:
	explicit filesink(const std::string &file);
	~filesink() override;

	// After each tree: standard output gets it at once.
	void endtree() override;
	// Writes everything out and closes the file, so that every write
	// error is out (and ends the run) before any file is replaced; a
	// new file gets its name beside the old one.
	void finish();
	// Puts a finished file in place: renames it over the old one.
	void place();
	// Both, for a run of one output.
	void commit();

protected:
	void write(std::string_view bytes) override;

private:
	std::FILE *f_ = nullptr;
	std::string file_;         // the name given, for messages
	bool replace_ = false;     // a new file replaces dest_ at commit()
	std::string dest_;         // the file replaced: file_, or its link's target
	std::string tmp_;          // the new file's name; empty while it has none
	pendingfile *slot_ = nullptr;   // tmp_'s record for the signal handlers
	int link_ = -1;            // the nameless file, kept open to be named
	bool finished_ = false;
	bool committed_ = false;

	int newfile(bool there);
};

// Finishes every sink given (null: none), then puts each in place: a
// write error on any leaves all the old files as they were.
void commitall(std::span<filesink *const> sinks);
