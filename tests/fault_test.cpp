// SPDX-License-Identifier: ISC
#include "mount.hpp"
#include "picture.hpp"
#include "report.hpp"
#include "trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

// Every system call that solinks itself makes, failed once, one at a time,
// with each of the errors the kernel could plausibly answer it with: the
// program stays silent, exits 0, and does nothing but make right links and
// remove links.
namespace {

// The errors each call is failed with, one at a time.  docs/reliability.md
// says what kinds of error these are, and points here for the list.

const std::map<std::string, std::vector<std::string>> errors = {
    {"openat", {"EACCES", "ENOENT", "EIO", "EMFILE", "ENOMEM", "EINTR"}},
    {"getdents64", {"EIO", "ENOENT", "ENOMEM", "EINTR"}},
    {"symlink",
     {"EEXIST", "ENOSPC", "EDQUOT", "EROFS", "EACCES", "EIO", "ENOMEM"}},
    {"newfstatat", {"ENOENT", "EACCES", "EIO", "ENOMEM", "EINTR"}},
    {"unlink", {"ENOENT", "EACCES", "EPERM", "EBUSY", "EROFS", "EIO"}},
    {"write", {"EIO", "ENOSPC", "EDQUOT", "EPIPE", "EINTR", "EAGAIN"}},
    {"read", {"EIO", "EINTR", "EAGAIN"}},
    {"ioctl", {"ENOTTY", "EIO"}},
    {"close", {"EIO", "EINTR"}},
    {"getrandom", {"ENOSYS", "EAGAIN", "EINTR"}},
};

const std::vector<std::string> &errors_of(const std::string &call)
{
	static const std::vector<std::string> other = {"EIO"};
	auto it = errors.find(call);
	return it == errors.end() ? other : it->second;
}

// One system call of a run, as strace shows it.
struct Call {
	std::string name;
	std::string result; // what it returned, up to the first blank
	bool injected;      // failed on purpose
};

Call parse(const std::string &line)
{
	std::size_t eq = line.rfind(" = ");
	std::string result = eq == std::string::npos ? "" : line.substr(eq + 3);
	return {line.substr(0, line.find('(')),
	        result.substr(0, result.find(' ')),
	        line.find(" (INJECTED)") != std::string::npos};
}

bool same_call(const Call &a, const Call &b)
{
	return a.name == b.name;
}

// The calls of a traced run.
std::vector<Call> calls_of(const Trace &t)
{
	std::vector<Call> calls;
	for (const std::string &line : t.lines)
		calls.push_back(parse(line));
	return calls;
}

// How call i of a run may fail, as strace's inject actions.
std::vector<std::string> failures(const std::vector<Call> &calls, std::size_t i)
{
	const std::string &name = calls[i].name;
	std::vector<std::string> actions;
	if (name == "brk") {
		// The kernel has no error for brk: it refuses to move the
		// break by answering with the old one.
		for (std::size_t j = i; j-- > 0;)
			if (calls[j].name == "brk")
				return {"retval=" + calls[j].result};
		return {};
	}
	for (const std::string &err : errors_of(name))
		actions.push_back("error=" + err);
	return actions;
}

void empty(const Dir &)
{
}

struct Faults : Mounts {
	void SetUp() override
	{
		SKIP_UNLESS_TRACEABLE();
#ifdef SOLINKS_SANITIZE
		GTEST_SKIP()
		    << "the sanitizers' runtime makes calls of its own";
#endif
	}

	// Where each run takes place: a fresh directory filled by fill, or,
	// where served is set, a fresh mount of the tests' FUSE file system
	// serving that description.
	void (*fill)(const Dir &) = empty;
	std::string served;

	int runs = 0;
	int injected = 0;

	std::string fresh();
	void release(const std::string &dir);
	// Fails each call that solinks makes after the dynamic loader is
	// done, once for each of its errors, every time in a fresh
	// directory, and counts the faults in injected.
	void fail_every_call(const std::vector<std::string> &args,
	                     const char *what);
};

std::string Faults::fresh()
{
	Dir d(work / ("run-" + std::to_string(runs++)));
	std::filesystem::create_directory(d.path());
	if (served.empty()) {
		fill(d);
	} else {
		std::ofstream(work / "served") << served;
		fixturefs(work / "served", work / "requests", d.path());
	}
	return d.path();
}

void Faults::release(const std::string &dir)
{
	if (!served.empty())
		unmount_last();
	std::filesystem::remove_all(dir);
}

void Faults::fail_every_call(const std::vector<std::string> &args,
                             const char *what)
{
	// An unknown option makes the program return at once: all of its
	// calls are the loader's, up to the exit.
	std::string dir = fresh();
	if (IsSkipped() || HasFatalFailure())
		return;
	std::vector<Call> loader = calls_of(traced(dir, {"-x"}));
	release(dir);
	loader.pop_back();
	dir = fresh();
	Trace normal = traced(dir, args);
	release(dir);
	std::vector<Call> calls = calls_of(normal);
	EXPECT_EQ(normal.run.status, 0);
	if (calls.size() <= loader.size() ||
	    !std::equal(loader.begin(), loader.end(), calls.begin(), same_call))
		FAIL() << "the run does not begin with the loader's calls";

	int before_run = injected;
	for (std::size_t i = loader.size(); i + 1 < calls.size(); i++) {
		const std::string &name = calls[i].name;
		std::string when = std::to_string(std::count_if(
		    calls.begin(), calls.begin() + i + 1,
		    [&](const Call &c) { return c.name == name; }));
		for (const std::string &action : failures(calls, i)) {
			SCOPED_TRACE(name + " number " + when + ": " + action);
			ASSERT_NO_FATAL_FAILURE(dir = fresh());
			Picture before = picture(dir);
			Trace t = traced(dir, args,
			                 {"-e", "trace=" + name, "-e",
			                  "inject=" + name + ":" + action +
			                      ":when=" + when});
			std::vector<Call> got = calls_of(t);
			ASSERT_EQ(std::count_if(
			              got.begin(), got.end(),
			              [](const Call &c) { return c.injected; }),
			          1);
			injected++;
			EXPECT_EQ(t.run.status, 0);
			EXPECT_TRUE(normal.run.output.starts_with(t.run.output))
			    << t.run.output;
			EXPECT_EQ(t.run.errors, "");
			EXPECT_EQ(unexplained(before, picture(dir)), "");
			release(dir);
		}
	}
	report("%s: %d faults injected into %zu calls", what,
	       injected - before_run, calls.size() - loader.size() - 1);
}

void with_links(const Dir &d)
{
	fill_library_dir(d);
	d.link("libexample.so.1", "libexample.so.1.2.3");
}

TEST_F(Faults, EveryCallOfTheUsageTextAndEachOperation)
{
	fail_every_call({}, "usage text");
	fill = fill_library_dir;
	fail_every_call({"-m"}, "-m");
	fill = with_links;
	fail_every_call({"-r"}, "-r");
	report("%d faults injected in this directory", injected);
}

// Where the directory stream types no entry, -r queries every one of them:
// a failed query must never lead to a removal.  The tests' FUSE file system
// lists a library directory so, without the subdirectories it cannot
// serve.
const char *const untyped_library = "untyped\n"
                                    "file\tlibexample.so.1.2.3\n"
                                    "file\tlibfoo.so.2.0\n"
                                    "file\tlibtaken.so.3.1\n"
                                    "file\tlibtaken.so.3\n"
                                    "file\tnotes.txt\n"
                                    "link\tdangling\tno-such-file\n";

TEST_F(Faults, EveryCallOnADirectoryWithoutTypes)
{
	served = untyped_library;
	MOUNT(fail_every_call({"-m"}, "-m, untyped entries"));
	served += "link\tlibexample.so.1\tlibexample.so.1.2.3\n";
	MOUNT(fail_every_call({"-r"}, "-r, untyped entries"));
	report("%d faults injected where no entry is typed", injected);
}

} // namespace
