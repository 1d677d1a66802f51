// SPDX-License-Identifier: ISC
// Runs the built solinks for real and takes pictures of directories.
#ifndef SOLINKS_TESTS_HARNESS_HPP
#define SOLINKS_TESTS_HARNESS_HPP

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A directory to fill, by its path.
class Dir {
public:
	explicit Dir(std::string path) : path_(std::move(path))
	{
	}

	const std::string &path() const
	{
		return path_;
	}
	std::string operator/(const std::string &name) const
	{
		return path_ + "/" + name;
	}
	void file(const std::string &name,
	          const std::string &content = "") const;
	void link(const std::string &name, const std::string &target) const;
	void dir(const std::string &name) const;
	void fifo(const std::string &name) const;

protected:
	std::string path_;
};

// A fresh directory of its own, removed with all it holds.
class TempDir : public Dir {
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

// Fills d as a library directory: versioned libraries, a link name taken by
// a file, plain files, a subdirectory with a link of its own, a dangling
// link, a link to a directory and a fifo.
void fill_library_dir(const Dir &d);

// What a directory holds, recursively: for each path relative to the top,
// its type and inode, the content of a file and the target of a link.  Two
// equal pictures mean nothing was created, removed, replaced or written.
using Picture = std::map<std::string, std::string>;
Picture picture(const std::string &dir);

// What solinks may do to a directory: add right links and remove links.
// Lists, a line each, whatever else sets after apart from before; "" when
// nothing does.
std::string unexplained(const Picture &before, const Picture &after);

// The link names that -m owes the directory pictured by before (those of
// its entries whose link name is free) and that after holds no link under.
std::vector<std::string> missing_links(const Picture &before,
                                       const Picture &after);

// The picture without the links at its top: what -r leaves.
Picture without_links(const Picture &pic);

// The content of the symbolic link at path; "" where path is no link.
std::string link_target(const std::string &path);

// Entries of dir in the order the directory stream delivers them.
struct StreamEntry {
	std::string name;
	unsigned char type; // as the stream reports it: DT_REG, DT_UNKNOWN...
};
std::vector<StreamEntry> stream_order(const std::string &dir);

// Prints a line of figures for the reliability report, "reliability: "
// and the formatted text, unless the test has failed.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// Whether strace is there and may trace the program here.
bool can_trace();

// Runs a shell command with its output and errors going to *output;
// returns its wait status.
int shell(const std::string &command, std::string *output = nullptr);

struct Options {
	// argv[0] as the program sees it; the binary's own path by default.
	const char *progname = nullptr;
	bool stdin_pipe = false;   // else standard input is /dev/null
	bool unprivileged = false; // drop root before the program starts
	// A command that runs the program, such as strace and its
	// options, which gets the program's path (progname, if set, must be
	// one) and arguments.
	std::vector<std::string> wrapper;
};

// A running solinks, with its stdout and (optionally) stdin as pipes.
class Child {
public:
	Child(const std::string &dir, const std::vector<std::string> &args,
	      const Options &opts = {});
	// Runs body in a child process set up the same way; its result is
	// the exit status.
	Child(const std::function<int()> &body, const std::string &dir,
	      const Options &opts = {});
	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	// Reads stdout until it holds n bytes or ends, for at most 10 s.
	std::string read_output(std::size_t n);
	bool running();
	void send(const std::string &s);
	// Closes stdin, reads all output, waits; returns the wait status.
	int finish();

	std::string output;

private:
	void start(const std::string &dir, const std::function<int()> &body,
	           const Options &opts);

	pid_t pid_ = -1;
	int in_ = -1;
	int out_ = -1;
	int status_ = -1;
};

struct Result {
	int status;         // raw wait status
	std::string output; // all of stdout
};

// Runs solinks in dir with args and standard input at end of file.
Result run(const std::string &dir, const std::vector<std::string> &args,
           const Options &opts = {});

// A run of solinks under strace and its options: with the same addresses
// every time, so that a value one run returned fits the next, and without
// the leak checker, which cannot work under a tracer.
struct Trace {
	Result run;                     // strace's own warnings left out
	std::vector<std::string> lines; // one per system call, in order
};
Trace traced(const std::string &dir, const std::vector<std::string> &args,
             const std::vector<std::string> &strace_options = {});

// The run ended with status 0 and printed nothing.
void expect_quiet_success(const Result &r);

#endif
