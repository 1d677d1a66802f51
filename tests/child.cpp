// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "check.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child: standard input, output and errors as launch says.
bool take_streams(const Launch &launch, int in, int out, int err, int null)
{
	int t = launch.terminal;
	if (t >= 0)
		// A session of its own, which the terminal controls, as a
		// shell would start the program.
		return setsid() >= 0 && ioctl(t, TIOCSCTTY, 0) == 0 &&
		       dup2(t, 0) == 0 && dup2(t, 1) == 1 && dup2(t, 2) == 2;
	return dup2(launch.stdin_pipe ? in : null, 0) == 0 &&
	       dup2(out, 1) == 1 &&
	       dup2(launch.errors_apart ? err : out, 2) == 2;
}

// Root reads and writes anything: a permission test needs a process that
// the permission bits bind.  It stays the user it is, but gives up every
// capability, also for what it executes.  That works for root, also for
// root of a user namespace, where no other user may exist to become.
bool drop_capabilities()
{
	if (prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED) !=
	        0 &&
	    geteuid() == 0)
		return false;
	__user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	__user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
	return syscall(SYS_capset, &header, none) == 0;
}

// words as an argument vector for exec.
std::vector<char *> argv_of(std::vector<std::string> &words)
{
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	return argv;
}

} // namespace

Child Child::solinks(const std::string &dir,
                     const std::vector<std::string> &args, const Launch &opts)
{
	// Opened while still privileged, so that an unprivileged child can run
	// the program even where it could not walk the path to it.  Left open
	// across the exec: an emulator, named here or started by the kernel's
	// binfmt_misc for a program of another machine, opens /proc/self/fd/N
	// only once the exec has closed what it would close.
	std::string path = program_path();
	auto emulator = program_emulator_words();
	int exe = open(path.c_str(), O_RDONLY);
	check(exe >= 0, "open " + path);
	struct Closer {
		int fd;
		~Closer()
		{
			close(fd);
		}
	} closer{exe};

	Launch apart = opts;
	apart.errors_apart = true;
	std::string progname = opts.progname ? opts.progname : path;
	std::vector<std::string> words = opts.wrapper;
	if (!emulator.empty()) {
		words.insert(words.end(), emulator.begin(), emulator.end());
		words.insert(
		    words.end(),
		    {"-0", progname, "/proc/self/fd/" + std::to_string(exe)});
	} else {
		words.push_back(progname);
	}
	words.insert(words.end(), args.begin(), args.end());
	if (!opts.wrapper.empty() || !emulator.empty())
		return command(words, dir, apart);
	return Child(
	    dir,
	    [&] {
		    fexecve(exe, argv_of(words).data(), environ);
		    return 127;
	    },
	    apart);
}

Child Child::command(std::vector<std::string> words, const std::string &dir,
                     const Launch &opts)
{
	return Child(
	    dir,
	    [&] {
		    execvp(words[0].c_str(), argv_of(words).data());
		    return 127;
	    },
	    opts);
}

namespace {

std::vector<std::string> words_of(const char *command)
{
	std::istringstream in(command);
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

} // namespace

std::vector<std::string> emulator_words()
{
	return words_of(SOLINKS_EMULATOR);
}

std::string program_path()
{
	const char *named = getenv("SOLINKS_PROGRAM");
	return named && *named ? named : SOLINKS_PATH;
}

std::vector<std::string> program_emulator_words()
{
	const char *named = getenv("SOLINKS_PROGRAM_EMULATOR");
	return words_of(named ? named : SOLINKS_EMULATOR);
}

Child Child::call(const std::function<int()> &body, const std::string &dir,
                  const Launch &opts)
{
	return Child(dir, body, opts);
}

Child::Child(const std::string &dir, const std::function<int()> &body,
             const Launch &opts)
{
	int out[2], err[2] = {-1, -1}, in[2] = {-1, -1};
	check(pipe2(out, O_CLOEXEC) == 0, "pipe");
	if (opts.errors_apart)
		check(pipe2(err, O_CLOEXEC) == 0, "pipe");
	if (opts.stdin_pipe)
		check(pipe2(in, O_CLOEXEC) == 0, "pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	check(null >= 0, "open /dev/null");

	pid_ = fork();
	check(pid_ >= 0, "fork");
	if (pid_ == 0) {
		bool ok = take_streams(opts, in[0], out[1], err[1], null) &&
		          chdir(dir.c_str()) == 0;
		if (ok && opts.unprivileged)
			ok = drop_capabilities();
		int status = ok ? body() : 127;
		fflush(stdout);
		_exit(status);
	}
	close(null);
	close(out[1]);
	if (opts.errors_apart)
		close(err[1]);
	out_ = out[0];
	err_ = err[0];
	in_read_ = in[0];
	in_ = in[1];
}

Child::~Child()
{
	if (status_ == -1)
		finish();
	if (in_read_ >= 0)
		close(in_read_);
}

bool Child::read_some()
{
	pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
	std::string *into[2] = {&output, &errors};
	int *fd[2] = {&out_, &err_};
	// A program for another machine, emulated on a machine busy with
	// other emulators, can be silent for tens of seconds before its first
	// line: the wait ends at CTest's own timeout, not before.
	if (poll(p, 2, 120000) <= 0)
		return false;
	for (int i = 0; i < 2; i++) {
		if (p[i].revents == 0)
			continue;
		char buf[4096];
		ssize_t got = read(*fd[i], buf, sizeof buf);
		if (got <= 0) {
			close(*fd[i]);
			*fd[i] = -1;
		} else {
			into[i]->append(buf, static_cast<std::size_t>(got));
		}
	}
	return true;
}

std::string Child::read_output(std::size_t n)
{
	while (output.size() < n && out_ >= 0 && read_some()) {
	}
	return output;
}

bool Child::running()
{
	if (status_ != -1)
		return false;
	int st;
	pid_t r = waitpid(pid_, &st, WNOHANG);
	if (r == pid_)
		status_ = st;
	return r == 0;
}

bool Child::ends_within(std::chrono::milliseconds time)
{
	auto end = std::chrono::steady_clock::now() + time;
	while (running() && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return !running();
}

void Child::send(const std::string &s)
{
	check(write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size()),
	      "write to child");
}

void Child::signal(int sig)
{
	if (running())
		kill(pid_, sig);
}

std::string Child::unread_input()
{
	std::string rest;
	pollfd p = {in_read_, POLLIN, 0};
	char buf[4096];
	ssize_t got;
	while (poll(&p, 1, 0) == 1 &&
	       (got = read(in_read_, buf, sizeof buf)) > 0)
		rest.append(buf, static_cast<std::size_t>(got));
	return rest;
}

Finished Child::finish()
{
	if (in_ >= 0) {
		close(in_);
		in_ = -1;
	}
	while ((out_ >= 0 || err_ >= 0) && read_some()) {
	}
	for (int *fd : {&out_, &err_})
		if (*fd >= 0) {
			close(*fd);
			*fd = -1;
		}
	if (status_ == -1) {
		int st;
		check(waitpid(pid_, &st, 0) == pid_, "waitpid");
		status_ = st;
	}
	return {status_, output, errors};
}

Finished run(const std::string &dir, const std::vector<std::string> &args,
             const Launch &opts)
{
	return Child::solinks(dir, args, opts).finish();
}

void expect_quiet_success(const Finished &r)
{
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, "");
	EXPECT_EQ(r.errors, "");
}
