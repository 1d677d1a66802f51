// SPDX-License-Identifier: ISC
// Child processes: the built solinks run for real, or a function of the
// tests run the same way, with standard output and errors as pipes.
#ifndef SOLINKS_TESTS_CHILD_HPP
#define SOLINKS_TESTS_CHILD_HPP

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child is started.
struct Launch {
	// argv[0] as the program sees it; the binary's own path by default.
	const char *progname = nullptr;
	bool stdin_pipe = false; // else standard input is /dev/null
	// The child side of a pseudo-terminal, for standard input, output and
	// errors, and as the child's controlling terminal, as a person's
	// shell would start the program; -1 for none.
	int terminal = -1;
	// Without the capabilities that pass over permission bits, such as
	// root's.
	bool unprivileged = false;
	// Standard errors in a pipe of their own (Finished::errors), not in
	// the one of standard output; solinks always has it so.
	bool errors_apart = false;
	// A command that runs the program, such as strace and its options,
	// which gets the program's path (progname, if set, must be one) and
	// arguments.
	std::vector<std::string> wrapper;
};

// How a child ended.
struct Finished {
	int status;         // raw wait status
	std::string output; // all of stdout, and of stderr unless apart
	std::string errors; // all of stderr, where apart
};

class Child {
public:
	// solinks with args, in dir.
	static Child solinks(const std::string &dir,
	                     const std::vector<std::string> &args,
	                     const Launch &opts = {});
	// The command words[0], found on PATH, with the other words as its
	// arguments, in dir.
	static Child command(std::vector<std::string> words,
	                     const std::string &dir, const Launch &opts = {});
	// body, in dir; what it returns is the exit status.
	static Child call(const std::function<int()> &body,
	                  const std::string &dir, const Launch &opts = {});

	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	// Reads stdout (and stderr, where apart) until stdout holds n bytes
	// or ends, or until 10 s pass without a byte.
	std::string read_output(std::size_t n);
	bool running();
	// Whether the child ends within time, standard input left open.
	bool ends_within(std::chrono::milliseconds time);
	void send(const std::string &s);
	void signal(int sig);
	// What was sent and the child has not read.
	std::string unread_input();
	// Closes stdin, reads all output, waits.
	Finished finish();

	std::string output;
	std::string errors;

private:
	Child(const std::string &dir, const std::function<int()> &body,
	      const Launch &opts);
	// Reads once from each pipe that has something, waiting up to 10 s;
	// false when none had anything.
	bool read_some();

	pid_t pid_ = -1;
	int in_ = -1;      // the write end of the child's stdin
	int in_read_ = -1; // and its read end, kept to see what is left
	int out_ = -1;
	int err_ = -1;
	int status_ = -1;
};

// The words of the command that runs a program of the build, where the
// build is for another machine: the emulator and its options; none
// otherwise.
std::vector<std::string> emulator_words();

// The program under test, and the words that run it where it is for
// another machine: the build's, unless SOLINKS_PROGRAM and
// SOLINKS_PROGRAM_EMULATOR in the environment name others, as the release
// runs the suite against each of its programs without building it anew.
std::string program_path();
std::vector<std::string> program_emulator_words();

// Runs solinks in dir with args and standard input at end of file.
Finished run(const std::string &dir, const std::vector<std::string> &args,
             const Launch &opts = {});

// The run ended with status 0 and printed nothing.
void expect_quiet_success(const Finished &r);

#endif
