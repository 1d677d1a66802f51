// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "mount.hpp"
#include "picture.hpp"
#include "report.hpp"
#include "rule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

// solinks on the tests' own FUSE file system, which serves what a case
// describes, lists or fails it as the case wants, and logs every request
// that reaches it: the cases judge what the program asked of the file
// system, also for names no disk file system holds.
namespace {

// A name of exactly len bytes that begins with head.
std::string name_starting(const std::string &head, std::size_t len)
{
	return head + std::string(len - head.size(), 'x');
}

struct Served {
	const char *kind; // file, dir or link
	std::string name;
	std::string target = "";
	// What looking it up fails with ("lookup=EIO"), or querying its
	// status once looked up ("getattr=EIO"); "" for nothing.
	std::string error = "";
};

struct Case {
	std::string what;
	std::vector<Served> entries;
	std::vector<std::string> listing; // "untyped", "fail-after N"
	const char *option;
	// The requests the run must make, and no others of their kind.
	std::multiset<std::string> symlinks; // "NAME TARGET"
	std::multiset<std::string> unlinks;  // "NAME"
};

const std::string long312 = name_starting("libx.so.1.2.", 312);
const std::string long256 = name_starting("liby.so.3.4.", 256);
const std::string long1024 = name_starting("libz.so.5.6.", 1024);

std::vector<Served> numbered(const char *kind, int n)
{
	std::vector<Served> v;
	for (int i = 0; i < n; i++) {
		std::string name = "lib" + std::to_string(i) + ".so.1.2";
		v.push_back(
		    {kind, name, std::string(kind) == "link" ? "x" : ""});
	}
	return v;
}

// Two links that fail when queried (what asks, with which error), beside
// one that does not.  A failing lookup fails the removal too; a failing
// status query does not: either way, only the healthy link goes.
Case failing_query(const std::string &query, const std::string &error)
{
	std::string failing = query + "=" + error;
	return {(query == "lookup" ? "LookupFailsWith" : "StatusFailsWith") +
	            error,
	        {{"link", "plain", "x"},
	         {"link", "failing", "x", failing},
	         {"link", "libq.so.1.2", "x", failing}},
	        {},
	        "-r",
	        {},
	        {"plain"}};
}

std::vector<Case> cases()
{
	std::vector<Case> all = {
	    {"LongNamesGetNoLink",
	     {{"file", "libok.so.1.2"},
	      {"file", long256},
	      {"file", long312},
	      {"file", long1024}},
	     {},
	     "-m",
	     {"libok.so.1 libok.so.1.2"},
	     {}},
	    {"LongNamedLinksAreRemoved",
	     {{"file", "libok.so.1.2"},
	      {"link", long256, "libok.so.1.2"},
	      {"link", long312, "elsewhere"},
	      {"link", long1024, "libok.so.1.2"}},
	     {},
	     "-r",
	     {},
	     {long256, long312, long1024}},
	    {"UntypedMake",
	     {{"file", "libok.so.1.2"},
	      {"dir", "data.so.3.4"},
	      {"link", "old", "x"}},
	     {"untyped"},
	     "-m",
	     {"libok.so.1 libok.so.1.2", "data.so.3 data.so.3.4"},
	     {}},
	    {"UntypedRemove",
	     {{"file", "libok.so.1.2"},
	      {"dir", "data.so.3.4"},
	      {"link", "old", "x"}},
	     {"untyped"},
	     "-r",
	     {},
	     {"old"}},
	    // . and .. and three entries are listed before the listing fails.
	    // A 32-bit program built without 64-bit file interfaces stops
	    // at the first entry.
	    {"InodeNumbersAbove32BitsMake",
	     numbered("file", 3),
	     {"high-inodes"},
	     "-m",
	     {"lib0.so.1 lib0.so.1.2", "lib1.so.1 lib1.so.1.2",
	      "lib2.so.1 lib2.so.1.2"},
	     {}},
	    {"InodeNumbersAbove32BitsRemove",
	     numbered("link", 3),
	     {"high-inodes"},
	     "-r",
	     {},
	     {"lib0.so.1.2", "lib1.so.1.2", "lib2.so.1.2"}},
	    {"ListingFailsPartwayMake",
	     numbered("file", 6),
	     {"fail-after 5"},
	     "-m",
	     {"lib0.so.1 lib0.so.1.2", "lib1.so.1 lib1.so.1.2",
	      "lib2.so.1 lib2.so.1.2"},
	     {}},
	    {"ListingFailsPartwayRemove",
	     numbered("link", 6),
	     {"fail-after 5"},
	     "-r",
	     {},
	     {"lib0.so.1.2", "lib1.so.1.2", "lib2.so.1.2"}},
	};
	for (const char *query : {"lookup", "getattr"})
		for (const char *error : {"ENOENT", "EIO", "ESTALE"})
			all.push_back(failing_query(query, error));
	return all;
}

struct Fuse : Mounts, ::testing::WithParamInterface<Case> {
	std::string description = work / "description";
	std::string log = work / "log";

	void describe(const Case &c)
	{
		std::ofstream out(description);
		for (const Served &s : c.entries) {
			out << s.kind << '\t' << s.name;
			if (!s.target.empty())
				out << '\t' << s.target;
			if (!s.error.empty())
				out << '\t' << s.error;
			out << '\n';
		}
		for (const std::string &line : c.listing)
			out << line.substr(0, line.find(' ')) << '\t'
			    << line.substr(line.find(' ') + 1) << '\n';
	}

	// The logged requests, by kind: "lookup", "symlink"...
	std::map<std::string, std::multiset<std::string>> requests()
	{
		std::map<std::string, std::multiset<std::string>> by_kind;
		std::ifstream in(log);
		for (std::string line; std::getline(in, line);) {
			std::size_t sp = line.find(' ');
			by_kind[line.substr(0, sp)].insert(line.substr(sp + 1));
		}
		return by_kind;
	}
};

// What a request may name: a served entry, or the link name of one.
bool servable(const Case &c, const std::string &name)
{
	return std::any_of(c.entries.begin(), c.entries.end(), [&](auto &s) {
		return s.name == name || expected_link(s.name) == name;
	});
}

TEST_P(Fuse, AsksForExactlyWhatItShould)
{
	const Case &c = GetParam();
	describe(c);
	MOUNT(fixturefs(description, log));
	if (std::count(c.listing.begin(), c.listing.end(), "untyped")) {
		ASSERT_EQ(typed_entries(mnt), "");
	}
	std::ofstream(log, std::ios::trunc).close();

	expect_quiet_success(run(mnt, {c.option}));
	auto asked = requests();
	EXPECT_EQ(asked["symlink"], c.symlinks);
	EXPECT_EQ(asked["unlink"], c.unlinks);
	// Above all, no request with a name cut short.
	for (const char *kind : {"lookup", "getattr", "readlink", "unlink"})
		for (const std::string &name : asked[kind])
			EXPECT_TRUE(name == "." || servable(c, name))
			    << kind << " " << name;

	report("fuse %s, %s: %zu lookups, %zu status queries, %zu readdir, "
	       "%zu symlink, %zu unlink",
	       c.what.c_str(), c.option, asked["lookup"].size(),
	       asked["getattr"].size(), asked["readdir"].size(),
	       asked["symlink"].size(), asked["unlink"].size());
}

INSTANTIATE_TEST_SUITE_P(Fuse, Fuse, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.what; });

} // namespace
