// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

namespace {

// Runs solinks with -r on a temporary directory and compares pictures taken before and after. The
// links to be removed must be missing from the expected picture, so it is taken before they are
// made, and an empty diff proves both that they went and that nothing else changed.
struct RemoveLink : ::testing::Test {
	TempDir dir;
	TempDir outside;

	void remove()
	{
		expect_quiet_success(run(dir.path(), {"-r"}));
	}
};

TEST_F(RemoveLink, RemovesEveryLinkOfTheDirectoryAndNothingElse)
{
	dir.file("libexample.so.1.2.3", "elf");
	dir.file("notes.txt", "hello");
	dir.dir("sub");
	dir.file("sub/data", "data");
	// A link below the top level belongs to the expected picture: -r must not descend.
	dir.link("sub/inner-link", "data");
	dir.fifo("pipe");
	outside.file("target", "outside");
	Picture outside_before = picture(outside.path());
	Picture expected = picture(dir.path());

	dir.link("libexample.so.1", "libexample.so.1.2.3");
	dir.link("dangling", "no-such-file");
	dir.link("to-sub", "sub");
	dir.link("readme", "notes.txt");
	dir.link(".hidden", "notes.txt");
	dir.link("to-outside", outside / "target");
	dir.link("loop", "loop");

	remove();
	EXPECT_EQ(diff(expected, picture(dir.path())), "");
	EXPECT_EQ(diff(outside_before, picture(outside.path())), "");
}

TEST_F(RemoveLink, DirectoryWithoutLinksStaysAsItWas)
{
	dir.file("libexample.so.1.2.3", "elf");
	dir.dir("sub");
	dir.link("sub/inner-link", "../libexample.so.1.2.3");
	Picture before = picture(dir.path());

	remove();
	EXPECT_EQ(diff(before, picture(dir.path())), "");
	// A second run finds nothing to do and must still succeed quietly.
	remove();
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST_F(RemoveLink, UndoesMakeLinkExactly)
{
	dir.file("libexample.so.1.2.3", "elf");
	dir.file("libexample.so.1.3", "elf");
	dir.file("libfoo.so.2.0.1");
	dir.file("libfoo.so");
	dir.dir("data.so.4.0");
	Picture before = picture(dir.path());

	ASSERT_EQ(run(dir.path(), {"-m"}).status, 0);
	// Three new links for four candidates: libexample.so.1.2.3 and libexample.so.1.3 share
	// libexample.so.1, the others give libfoo.so.2 and data.so.4. Without this check, a -m that
	// made nothing would pass.
	ASSERT_EQ(picture(dir.path()).size(), before.size() + 3);
	remove();
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

} // namespace
