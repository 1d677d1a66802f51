// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Tests solinks -m one behaviour at a time, each in a fresh temporary directory that the fixture
// owns. A test sets up entries, calls make() and then checks link targets, or compares pictures
// taken around the run. make() itself fails the test if the program prints something or ends with
// a nonzero status.
struct MakeLink : ::testing::Test {
	TempDir dir;

	void make()
	{
		expect_quiet_success(run(dir.path(), {"-m"}));
	}
};

TEST_F(MakeLink, LinksEveryVersionedEntryAndTouchesNothingElse)
{
	dir.file("libexample.so.1.2.3", "elf 1");
	dir.file("libfoo.so.10.0", "elf 2");
	dir.file("libfoo.so");
	dir.file("libbar.so.4");
	dir.file("libbar.a");
	dir.file("notes.txt", "hello");
	dir.file(".libhidden.so.3.1");
	dir.link("libsym.so.2.0", "elsewhere/libsym.so.2.0");
	dir.dir("data.so.1.0");
	dir.dir("sub");
	dir.file("sub/libinner.so.5.6");
	// Taken before the run and completed below with the links that -m should add.
	Picture expected = picture(dir.path());

	make();

	Picture after = picture(dir.path());
	const char *made[][2] = {
	    {"libexample.so.1", "libexample.so.1.2.3"},
	    {"libfoo.so.10", "libfoo.so.10.0"},
	    {".libhidden.so.3", ".libhidden.so.3.1"},
	    {"libsym.so.2", "libsym.so.2.0"},
	    {"data.so.1", "data.so.1.0"},
	};
	for (const auto &m : made) {
		EXPECT_EQ(link_target(dir / m[0]), m[1]) << m[0];
		// The inode of a new link cannot be known in advance, so its entry is copied from after
		// once its target has been checked. The final diff then shows only changes nobody
		// expected.
		expected[m[0]] = after[m[0]];
	}
	EXPECT_EQ(diff(expected, after), "");
}

TEST_F(MakeLink, EmptyDirectoryStaysEmpty)
{
	make();
	EXPECT_TRUE(picture(dir.path()).empty());
}

TEST_F(MakeLink, NeverReplacesWhatStandsUnderTheLinkName)
{
	dir.file("libexample.so.1.2.3");
	dir.file("libexample.so.1", "a file of its own");
	dir.file("libold.so.1.2.3");
	// Both this link and libgone.so.2 dangle, yet they count as taken names.
	dir.link("libold.so.1", "libold.so.1.0");
	dir.file("libgone.so.2.0");
	dir.link("libgone.so.2", "nothing-here");
	dir.file("libdir.so.3.0");
	dir.dir("libdir.so.3");
	Picture before = picture(dir.path());

	make();
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST_F(MakeLink, SecondRunChangesNothing)
{
	dir.file("libexample.so.1.2.3");
	dir.file("libfoo.so.2.0");
	make();
	// Pictured after the first run, so the links it made have to survive the second unchanged.
	Picture once = picture(dir.path());
	make();
	EXPECT_EQ(diff(once, picture(dir.path())), "");
}

TEST_F(MakeLink, FirstEntryInStreamOrderWinsASharedLinkName)
{
	dir.file("libexample.so.1.2");
	dir.file("libexample.so.1.3");
	dir.file("libexample.so.1.10");
	std::vector<StreamEntry> order = stream_order(dir.path());
	auto first = std::find_if(order.begin(), order.end(), [](auto &e) {
		return e.name.starts_with("libexample.so.1.");
	});

	make();
	EXPECT_EQ(link_target(dir / "libexample.so.1"), first->name);
	// Three files and the one link they share.
	EXPECT_EQ(picture(dir.path()).size(), 4u);
}

TEST_F(MakeLink, HandlesANameOfTheLongestLength)
{
	std::string name = std::string(248, 'x') + ".so.1.2";
	ASSERT_EQ(name.size(), 255u);
	dir.file(name);
	make();
	// The link name loses the last two bytes, ".2", so 255 become 253.
	EXPECT_EQ(link_target(dir / name.substr(0, 253)), name);
}

TEST_F(MakeLink, LinksAPipeWithoutOpeningIt)
{
	dir.fifo("pipe.so.1.2");
	make(); // would hang if it opened the pipe
	EXPECT_EQ(link_target(dir / "pipe.so.1"), "pipe.so.1.2");
}

} // namespace
