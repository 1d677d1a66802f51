// SPDX-License-Identifier: ISC
#include "mount.hpp"
#include "picture.hpp"
#include "report.hpp"
#include "trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

struct Faults : Mounts {
	void SetUp() override
	{
		SKIP_UNLESS_TRACEABLE();
#ifdef SOLINKS_SANITIZE
		GTEST_SKIP()
		    << "the sanitizers' runtime makes calls of its own";
#endif
	}

	int runs = 0;
	int injected = 0;

	// A fresh directory under base, filled by fill.
	std::string fresh(const std::string &base, void (*fill)(const Dir &))
	{
		Dir d(base + "/run-" + std::to_string(runs++));
		std::filesystem::create_directory(d.path());
		fill(d);
		return d.path();
	}

	// Fails each call that solinks makes after the dynamic loader is
	// done, once for each of its errors, every time in a fresh
	// directory, and counts the faults in injected.
	void fail_every_call(const std::string &base, void (*fill)(const Dir &),
	                     const std::vector<std::string> &args,
	                     const char *what);
};

void Faults::fail_every_call(const std::string &base, void (*fill)(const Dir &),
                             const std::vector<std::string> &args,
                             const char *what)
{
	// An unknown option makes the program return at once: all of its
	// calls are the loader's, up to the exit.
	std::vector<Call> loader = calls_of(traced(fresh(base, fill), {"-x"}));
	loader.pop_back();
	Trace normal = traced(fresh(base, fill), args);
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
			std::string dir = fresh(base, fill);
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
			EXPECT_EQ(unexplained(before, picture(dir)), "");
			std::filesystem::remove_all(dir);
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

void empty(const Dir &)
{
}

TEST_F(Faults, EveryCallOfTheUsageTextAndEachOperation)
{
	fail_every_call(work.path(), empty, {}, "usage text");
	fail_every_call(work.path(), fill_library_dir, {"-m"}, "-m");
	fail_every_call(work.path(), with_links, {"-r"}, "-r");
	report("%d faults injected in this directory", injected);
}

// Where the directory stream types no entry, -r queries every one of them:
// a failed query must never lead to a removal.
TEST_F(Faults, EveryCallOnADirectoryWithoutTypes)
{
	MOUNT(ext4(ext4_without_filetype));

	fail_every_call(mnt, fill_library_dir, {"-m"}, "-m, untyped entries");
	fail_every_call(mnt, with_links, {"-r"}, "-r, untyped entries");
	report("%d faults injected where no entry is typed", injected);
}

} // namespace
