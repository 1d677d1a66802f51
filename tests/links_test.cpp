// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// solinks run in a directory made for each case, and what it changed
// there, as diff() shows it.
namespace {

// Drives solinks from a table: each row fills a fresh temporary directory, runs the program there
// one or more times and compares the difference between two pictures with the expected text. Every
// run also has to pass expect_quiet_success(), even with an option that does nothing. A separate
// test covers entries that compete for one link name, because there the expected text depends on
// the order of the directory stream.
struct Case {
	const char *what;
	std::vector<std::string> entries; // as Dir::fill() takes them
	// The runs, one after the other, each with its arguments.
	std::vector<std::vector<std::string>> runs;
	// A new link reads "+ name -> target" and a removed entry "- name". An empty string means that
	// nothing may differ.
	std::string changes; // diff() of the directory before and after
};

// The rows on the first argument start from fill_pair's directory.
const std::vector<std::string> &pair = pair_entries;
// The link name keeps one part after ".so.", so libexample.so.1.2.3 gives libexample.so.1.
const std::string made_pair = "+ libexample.so.1 -> libexample.so.1.2.3\n";
// Here notes.txt has to start out as a link, since -r leaves plain files alone.
const std::string removed_pair = "- notes.txt\n";

// 248 + 7 = 255 bytes, the usual limit for a file name. Its link name drops the final ".2" and has
// 253.
const std::string longest = std::string(248, 'x') + ".so.1.2";

// In the entries a trailing slash makes a directory, a trailing bar a pipe and an arrow a link;
// other names are files. The expected lines stand in byte order of the names, so .hidden comes
// before dangling.
const Case cases[] = {
    {"-m links every versioned entry of any type, and touches nothing else",
     {"libexample.so.1.2.3", "libfoo.so.10.0", "libfoo.so", "libbar.so.4",
      "libbar.a", "notes.txt", ".libhidden.so.3.1",
      "libsym.so.2.0 -> elsewhere/libsym.so.2.0", "data.so.1.0/", "sub/",
      "sub/libinner.so.5.6"},
     {{"-m"}},
     "+ .libhidden.so.3 -> .libhidden.so.3.1\n"
     "+ data.so.1 -> data.so.1.0\n"
     "+ libexample.so.1 -> libexample.so.1.2.3\n"
     "+ libfoo.so.10 -> libfoo.so.10.0\n"
     "+ libsym.so.2 -> libsym.so.2.0\n"},
    {"-m in an empty directory", {}, {{"-m"}}, ""},
    {"-m never replaces what stands under the link name",
     {"libexample.so.1.2.3", "libexample.so.1", "libold.so.1.2.3",
      "libold.so.1 -> libold.so.1.0", "libgone.so.2.0",
      "libgone.so.2 -> nothing-here", "libdir.so.3.0", "libdir.so.3/"},
     {{"-m"}},
     ""},
    {"-m a second time changes nothing",
     {"libexample.so.1.2.3", "libfoo.so.2.0"},
     {{"-m"}, {"-m"}},
     "+ libexample.so.1 -> libexample.so.1.2.3\n"
     "+ libfoo.so.2 -> libfoo.so.2.0\n"},
    {"-m with a name of the longest length",
     {longest},
     {{"-m"}},
     "+ " + longest.substr(0, 253) + " -> " + longest + "\n"},
    {"-m links a pipe without opening it, which would hang",
     {"pipe.so.1.2|"},
     {{"-m"}},
     "+ pipe.so.1 -> pipe.so.1.2\n"},
    {"-r removes every link of the directory, and nothing else",
     {"libexample.so.1.2.3", "notes.txt", "sub/", "sub/data",
      "sub/inner-link -> data", "pipe|",
      "libexample.so.1 -> libexample.so.1.2.3", "dangling -> no-such-file",
      "to-sub -> sub", "to-data -> sub/data", "to-outside -> /",
      "readme -> notes.txt", ".hidden -> notes.txt", "loop -> loop"},
     {{"-r"}},
     "- .hidden\n- dangling\n- libexample.so.1\n- loop\n- readme\n"
     "- to-data\n- to-outside\n- to-sub\n"},
    {"-r without links, twice",
     {"libexample.so.1.2.3", "sub/",
      "sub/inner-link -> ../libexample.so.1.2.3"},
     {{"-r"}, {"-r"}},
     ""},
    {"-r undoes -m exactly",
     {"libexample.so.1.2.3", "libexample.so.1.3", "libfoo.so.2.0.1",
      "libfoo.so", "data.so.4.0/"},
     {{"-m"}, {"-r"}},
     ""},
    // Only the first argument decides, and only "-m" or "-r" as a
    // whole does anything.
    {"-m", pair, {{"-m"}}, made_pair},
    {"-m -r", pair, {{"-m", "-r"}}, made_pair},
    {"-m -- x", pair, {{"-m", "--", "x"}}, made_pair},
    {"-r", pair, {{"-r"}}, removed_pair},
    {"-r -m", pair, {{"-r", "-m"}}, removed_pair},
    {"-M", pair, {{"-M"}}, ""},
    {"-R", pair, {{"-R"}}, ""},
    {"-mr", pair, {{"-mr"}}, ""},
    {"-rm", pair, {{"-rm"}}, ""},
    {"--m", pair, {{"--m"}}, ""},
    {"--r", pair, {{"--r"}}, ""},
    {"\"-m \"", pair, {{"-m "}}, ""},
    {"m", pair, {{"m"}}, ""},
    {"\"\"", pair, {{""}}, ""},
    {"\"\" -m", pair, {{"", "-m"}}, ""},
};

TEST(Links, EachCaseChangesTheDirectoryAsItSays)
{
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir;
		dir.fill(c.entries);
		Picture before = picture(dir.path());
		// The runs of a row share one directory and only the total change is compared. That is how
		// -m followed by -r can expect an empty difference.
		for (const auto &args : c.runs)
			expect_quiet_success(run(dir.path(), args));
		EXPECT_EQ(diff(before, picture(dir.path())), c.changes);
	}
}

// All three names shorten to libexample.so.1, so only one of them can get the link.
TEST(Links, FirstEntryInStreamOrderWinsASharedLinkName)
{
	TempDir dir;
	dir.fill(
	    {"libexample.so.1.2", "libexample.so.1.3", "libexample.so.1.10"});
	// The order depends on the file system, so the test asks for it instead of assuming one, and
	// does so before the run adds an entry.
	std::vector<StreamEntry> order = stream_order(dir.path());
	// The final dot in the prefix passes over "." and "..", which the stream may deliver first.
	auto first = std::find_if(order.begin(), order.end(), [](auto &e) {
		return e.name.starts_with("libexample.so.1.");
	});
	Picture before = picture(dir.path());

	expect_quiet_success(run(dir.path(), {"-m"}));
	// A single expected line also proves that the other two files caused no change.
	EXPECT_EQ(diff(before, picture(dir.path())),
	          "+ libexample.so.1 -> " + first->name + "\n");
}

} // namespace
