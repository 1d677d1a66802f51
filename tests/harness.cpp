// SPDX-License-Identifier: ISC
#include "harness.hpp"
#include "links.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

#ifndef SOLINKS_EMULATOR
#define SOLINKS_EMULATOR "" // the program runs on this machine
#endif

namespace {

// Fills temporary directories with files, links and pipes, runs solinks or a function in a forked
// child there, and compares pictures of a directory taken before and after. A Child goes through
// start(), which wires the pipes and forks. read_output() then gathers its output, and finish()
// closes stdin, drains and reaps it. run() wraps that sequence, and traced() wraps run() with
// strace. The picture helpers judge changes by link_name() from links.hpp. Failed system calls
// pass through check() and end as a runtime_error that carries the errno text.
[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + strerror(errno));
}

// Takes the outcome of a call that sets errno, since fail() turns errno into the message.
void check(bool ok, const std::string &what)
{
	if (!ok)
		fail(what);
}

} // namespace

TempDir::TempDir()
    : Dir((fs::temp_directory_path() / "solinks-XXXXXX").string())
{
	// mkdtemp overwrites the XXXXXX in path_ itself, so path_ holds the real name from here on.
	check(mkdtemp(path_.data()) != nullptr, "mkdtemp");
}

TempDir::~TempDir()
{
	// A test may have taken away its own permissions on the directory, and without them remove_all
	// could not list or empty it.
	chmod(path_.c_str(), 0755);
	std::error_code ec;
	// The error_code overload reports trouble through ec instead of throwing, which a destructor
	// must not do.
	fs::remove_all(path_, ec);
}

void Dir::file(const std::string &name, const std::string &content) const
{
	std::string p = *this / name;
	// O_EXCL makes a name that already exists an error, so a test cannot overwrite an entry it
	// made earlier or write through a link.
	int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
	check(fd >= 0, "create " + p);
	check(write(fd, content.data(), content.size()) ==
	          static_cast<ssize_t>(content.size()),
	      "write " + p);
	close(fd);
}

// The target is stored as given and need not exist, which is how dangling links are made.
void Dir::link(const std::string &name, const std::string &target) const
{
	check(symlink(target.c_str(), (*this / name).c_str()) == 0,
	      "symlink " + name);
}

void Dir::dir(const std::string &name) const
{
	check(mkdir((*this / name).c_str(), 0755) == 0, "mkdir " + name);
}

void Dir::fifo(const std::string &name) const
{
	check(mkfifo((*this / name).c_str(), 0644) == 0, "mkfifo " + name);
}

void fill_library_dir(const Dir &d)
{
	d.file("libexample.so.1.2.3", "elf 1");
	d.file("libfoo.so.2.0", "elf 2");
	d.file("libtaken.so.3.1", "elf 3");
	d.file("libtaken.so.3", "not a link");
	d.file("libbar.a", "archive");
	d.file("notes.txt", "hello");
	d.dir("data.so.6.0");
	d.dir("sub");
	d.file("sub/libinner.so.4.5");
	d.link("sub/libinner.so.4", "libinner.so.4.5");
	d.link("dangling", "no-such-file");
	d.link("to-sub", "sub");
	d.fifo("pipe");
}

// Values read like "57 file 5", "57 dir" or "57 link -> sub", where the first number is the inode.
// An entry replaced by one of the same kind and size still shows if its inode differs. The
// iterator does not follow links to directories, so to-sub appears as one entry and nothing is
// listed beneath it.
Picture picture(const std::string &dir)
{
	Picture pic;
	for (const auto &e : fs::recursive_directory_iterator(dir)) {
		std::string p = e.path().string();
		struct stat st;
		// lstat describes the link itself, where stat would describe its target and fail on a
		// dangling link.
		check(lstat(p.c_str(), &st) == 0, "lstat " + p);
		std::string v = std::to_string(st.st_ino) + " ";
		if (S_ISLNK(st.st_mode))
			v += "link -> " + fs::read_symlink(p).string();
		else if (S_ISDIR(st.st_mode))
			v += "dir";
		else if (S_ISREG(st.st_mode))
			v += "file " + std::to_string(st.st_size);
		else
			v += "other";
		pic[e.path().lexically_relative(dir).string()] = v;
	}
	return pic;
}

namespace {

// The target of a link as its picture shows it; nullptr for any other entry.
const char *target_of(const std::string &value)
{
	std::size_t at = value.find(' ');
	// For "57 link -> sub" the first space is at 2 and the nine characters " link -> " follow it,
	// so the target starts at 11. Only the first space counts, so spaces inside a target do no
	// harm.
	if (at == std::string::npos || value.compare(at, 9, " link -> ") != 0)
		return nullptr;
	return value.c_str() + at + 9;
}

// Paths are relative to the pictured directory, so a slash means the entry lies in a subdirectory.
bool top_level(const std::string &path)
{
	return path.find('/') == std::string::npos;
}

// What -r removes.
bool top_link(const std::string &path, const std::string &value)
{
	return top_level(path) && target_of(value) != nullptr;
}

// A link that -m may have made: beside the entry it names, under that
// entry's link name.
bool right_link(const Picture &before, const std::string &path,
                const std::string &value)
{
	const char *target = target_of(value);
	char name[name_size];
	return top_level(path) && target != nullptr &&
	       before.contains(target) && top_level(target) &&
	       link_name(target, name, sizeof name) && path == name;
}

} // namespace

// Goes over the entries twice: those of before, to find removed or changed ones, then those only
// in after. Removal is excused by top_link() and creation by right_link(), but a changed value has
// no excuse, so a link replaced in place is reported.
std::string unexplained(const Picture &before, const Picture &after)
{
	std::string faults;
	for (const auto &[path, value] : before) {
		auto it = after.find(path);
		if (it == after.end()) {
			if (!top_link(path, value))
				faults +=
				    "removed " + path + " (" + value + ")\n";
		} else if (it->second != value) {
			faults += "changed " + path + ": " + value + " -> " +
			          it->second + "\n";
		}
	}
	for (const auto &[path, value] : after)
		if (!before.contains(path) && !right_link(before, path, value))
			faults += "made " + path + " (" + value + ")\n";
	return faults;
}

// A name already present in before is owed nothing, whatever its type. Two entries that share a
// missing link name list it twice, once for each entry.
std::vector<std::string> missing_links(const Picture &before,
                                       const Picture &after)
{
	std::vector<std::string> missing;
	char name[name_size];
	for (const auto &[path, value] : before) {
		if (!top_level(path) ||
		    !link_name(path.c_str(), name, sizeof name) ||
		    before.contains(name))
			continue;
		auto it = after.find(name);
		if (it == after.end() || target_of(it->second) == nullptr)
			missing.emplace_back(name);
	}
	return missing;
}

Picture without_links(const Picture &pic)
{
	Picture rest;
	for (const auto &[path, value] : pic)
		if (!top_link(path, value))
			rest.emplace(path, value);
	return rest;
}

std::string link_target(const std::string &path)
{
	char buf[4096];
	// readlink adds no terminator, so the string is built from the returned length.
	ssize_t n = readlink(path.c_str(), buf, sizeof buf);
	return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
}

std::vector<StreamEntry> stream_order(const std::string &dir)
{
	std::vector<StreamEntry> entries;
	DIR *d = opendir(dir.c_str());
	check(d != nullptr, "opendir " + dir);
	// The entries "." and ".." come along too, so callers have to skip them.
	while (const dirent *e = readdir(d))
		entries.push_back({e->d_name, e->d_type});
	closedir(d);
	return entries;
}

void report(const char *format, ...)
{
	// Figures from a failed test would be misleading, so nothing is printed then.
	if (::testing::Test::HasFailure())
		return;
	va_list ap;
	va_start(ap, format);
	std::printf("reliability: ");
	std::vprintf(format, ap);
	std::printf("\n");
	va_end(ap);
}

bool can_trace()
{
	// Under an emulator, strace would see the emulator's calls.
	return *SOLINKS_EMULATOR == '\0' &&
	       shell("strace -qq -o /dev/null true") == 0;
}

int shell(const std::string &command, std::string *output)
{
	FILE *p = popen((command + " 2>&1").c_str(), "r");
	check(p != nullptr, "popen " + command);
	char buf[4096];
	std::size_t n;
	// Reads to the end even when the caller wants no output, so that the command cannot block on a
	// full pipe.
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		if (output != nullptr)
			output->append(buf, n);
	return pclose(p);
}

Child::Child(const std::string &dir, const std::vector<std::string> &args,
             const Options &opts)
{
	// Opened while still privileged, so that an unprivileged child can run
	// the program even where it could not walk the path to it: directly,
	// or through an emulator that opens /proc/self/fd/N.
	bool emulated = *SOLINKS_EMULATOR != '\0';
	// Under an emulator the descriptor has to survive the exec, because the emulator opens the
	// program through it. Otherwise it closes on exec.
	int exe = open(SOLINKS_PATH, O_RDONLY | (emulated ? 0 : O_CLOEXEC));
	check(exe >= 0, "open " SOLINKS_PATH);

	std::string progname = opts.progname ? opts.progname : SOLINKS_PATH;
	std::vector<std::string> words = opts.wrapper;
	// The order is wrapper, emulator, program, arguments. With a SOLINKS_EMULATOR of "emu -x",
	// descriptor 5 and the argument -m, the words are: emu -x -0 progname /proc/self/fd/5 -m.
	if (emulated) {
		std::istringstream emulator(SOLINKS_EMULATOR);
		for (std::string w; emulator >> w;)
			words.push_back(w);
		words.insert(
		    words.end(),
		    {"-0", progname, "/proc/self/fd/" + std::to_string(exe)});
	} else {
		words.push_back(progname);
	}
	words.insert(words.end(), args.begin(), args.end());
	// argv points into the strings of words, so words must not change after this. The exec calls
	// need the closing null pointer.
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	start(
	    dir,
	    [&] {
		    // A direct run needs no path, only the descriptor. A wrapper or emulator is looked up
		    // in PATH instead, and a wrapper then gets progname as the path to run.
		    if (opts.wrapper.empty() && !emulated)
			    fexecve(exe, argv.data(), environ);
		    else
			    execvp(argv[0], argv.data());
		    // Reached only if the exec failed.
		    return 127;
	    },
	    opts);
	close(exe);
}

Child::Child(const std::function<int()> &body, const std::string &dir,
             const Options &opts)
{
	start(dir, body, opts);
}

void Child::start(const std::string &dir, const std::function<int()> &body,
                  const Options &opts)
{
	int out[2], in[2] = {-1, -1};
	// O_CLOEXEC keeps the original pipe ends out of the program, which gets only the dup2 copies
	// at 0, 1 and 2. If it inherited the write end of its own stdin, it would never see end of
	// file there.
	check(pipe2(out, O_CLOEXEC) == 0, "pipe");
	if (opts.stdin_pipe)
		check(pipe2(in, O_CLOEXEC) == 0, "pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	check(null >= 0, "open /dev/null");

	pid_ = fork();
	check(pid_ >= 0, "fork");
	if (pid_ == 0) {
		// Stdout and stderr share one pipe, so output holds error messages too. chdir comes before
		// privileges are dropped, so the directory may be one that the ordinary user could not
		// reach.
		bool ok = dup2(opts.stdin_pipe ? in[0] : null, 0) == 0 &&
		          dup2(out[1], 1) == 1 && dup2(out[1], 2) == 2 &&
		          chdir(dir.c_str()) == 0;
		// Root reads and writes anything: permission tests need
		// an ordinary user.
		if (ok && opts.unprivileged && geteuid() == 0)
			ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
			     setuid(65534) == 0;
		int status = ok ? body() : 127;
		// _exit does not flush stdio, so text that body printed would be lost without this.
		fflush(stdout);
		_exit(status);
	}
	close(null);
	// While the parent held this write end, read_output() would never see end of file.
	close(out[1]);
	out_ = out[0];
	if (opts.stdin_pipe) {
		close(in[0]);
		in_ = in[1];
	}
}

Child::~Child()
{
	if (status_ == -1)
		finish();
}

// Returns everything gathered so far, which may be more than n bytes. Each poll waits up to 10 s
// afresh. After a timeout out_ stays open and a later call can go on reading, but after end of
// file it is -1 and calls return at once.
std::string Child::read_output(std::size_t n)
{
	while (output.size() < n && out_ >= 0) {
		pollfd p = {out_, POLLIN, 0};
		if (poll(&p, 1, 10000) <= 0)
			break;
		char buf[4096];
		ssize_t got = read(out_, buf, sizeof buf);
		if (got <= 0) {
			close(out_);
			out_ = -1;
			break;
		}
		output.append(buf, static_cast<std::size_t>(got));
	}
	return output;
}

bool Child::running()
{
	int st;
	if (status_ != -1)
		return false;
	pid_t r = waitpid(pid_, &st, WNOHANG);
	// A child can be reaped only once, so the status is kept for finish(), which then skips its
	// own wait.
	if (r == pid_)
		status_ = st;
	return r == 0;
}

// Needs a Child started with stdin_pipe. Without it in_ is -1, the write fails and check() throws.
void Child::send(const std::string &s)
{
	check(write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size()),
	      "write to child");
}

// The order matters: closing stdin lets a program that reads to end of file stop, and draining the
// pipe keeps it from blocking on output before the wait. A second call returns the stored status.
int Child::finish()
{
	if (in_ >= 0) {
		close(in_);
		in_ = -1;
	}
	read_output(static_cast<std::size_t>(-1));
	if (out_ >= 0) {
		close(out_);
		out_ = -1;
	}
	if (status_ == -1) {
		int st;
		check(waitpid(pid_, &st, 0) == pid_, "waitpid");
		status_ = st;
	}
	return status_;
}

Result run(const std::string &dir, const std::vector<std::string> &args,
           const Options &opts)
{
	Child child(dir, args, opts);
	int status = child.finish();
	return {status, child.output};
}

Trace traced(const std::string &dir, const std::vector<std::string> &args,
             const std::vector<std::string> &strace_options)
{
	// The log lies beside the directory, not in it, so it never shows up in a picture of dir.
	std::string log = dir + ".trace";
	Options opts;
	// setarch -R turns off address randomization, and strace comes last so that it directly runs
	// the program.
	opts.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "setarch", "-R"};
	opts.wrapper.insert(opts.wrapper.end(), {"strace", "-qq", "-o", log});
	opts.wrapper.insert(opts.wrapper.end(), strace_options.begin(),
	                    strace_options.end());
	Trace t{run(dir, args, opts), {}};

	std::ifstream in(log);
	// Lines with +++ tell of an exit and lines with --- of a signal, so neither is a system call.
	for (std::string line; std::getline(in, line);)
		if (!line.starts_with("+++") && !line.starts_with("---"))
			t.lines.push_back(line);
	std::remove(log.c_str());

	std::string &out = t.run.output;
	// strace's own messages share the pipe with the program's output. Each is cut from "strace: "
	// through its newline, or to the end of the text if no newline follows.
	for (std::size_t at; (at = out.find("strace: ")) != std::string::npos;)
		out.erase(at, out.find('\n', at) + 1 - at);
	return t;
}

// A raw wait status of 0 means a normal exit with code 0, not a death by signal. The output covers
// stderr as well.
void expect_quiet_success(const Result &r)
{
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, "");
}
