// SPDX-License-Identifier: ISC
#include "dir.hpp"
#include "trace.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Runs solinks under strace in dir and counts, per system call, the calls
// that named one of the entries (all of whose names begin with "e-").
std::map<std::string, int> entry_calls(const TempDir &dir, const char *option)
{
	Trace t = traced(dir.path(), {option});
	EXPECT_EQ(t.run.status, 0);
	std::map<std::string, int> calls;
	for (const std::string &line : t.lines)
		if (line.find("\"e-") != std::string::npos)
			calls[line.substr(0, line.find('('))]++;
	return calls;
}

int sum(const std::map<std::string, int> &calls,
        std::initializer_list<const char *> names)
{
	int n = 0;
	for (const char *name : names)
		n += calls.contains(name) ? calls.at(name) : 0;
	return n;
}

TEST(SystemCalls, OnlyCandidatesAndLinksCostACallEach)
{
	SKIP_UNLESS_TRACEABLE();

	TempDir dir;
	for (int i = 0; i < 120; i++)
		dir.file("e-lib" + std::to_string(i) + ".so.1.2");
	for (int i = 0; i < 100; i++)
		dir.file("e-plain" + std::to_string(i) + ".so");
	for (int i = 0; i < 50; i++)
		dir.dir("e-dir" + std::to_string(i));
	for (int i = 0; i < 30; i++)
		dir.link("e-link" + std::to_string(i), "anywhere");

	// One link creation per candidate, nothing for any other entry.
	auto make = entry_calls(dir, "-m");
	EXPECT_EQ(make, (std::map<std::string, int>{{"symlink", 120}}));

	// One no-follow query and one removal per link, and nothing else.
	auto remove = entry_calls(dir, "-r");
	int queries =
	    sum(remove, {"lstat", "newfstatat", "fstatat64", "statx"});
	int removals = sum(remove, {"unlink", "unlinkat"});
	EXPECT_EQ(queries, 150);
	EXPECT_EQ(removals, 150);
	int total = 0;
	for (const auto &[call, n] : remove)
		total += n;
	EXPECT_EQ(total, queries + removals);
}

} // namespace
