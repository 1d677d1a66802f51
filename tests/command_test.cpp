// SPDX-License-Identifier: ISC
#include "harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>

// The program's own entry point, built into the tests under this name.
int solinks_main(int argc, char *argv[]);

namespace {

const std::string usage_rest =
    " -m for make link, -r form remove the linkfiles\n"
    "press any key to quit.\n";

std::string usage(const std::string &progname)
{
	return "usage: " + progname + " [-m|-r]\n" + usage_rest;
}

// Fills a directory where both operations leave a mark: -m adds
// libexample.so.1, -r takes notes.txt away.
void fill(const TempDir &dir)
{
	dir.file("libexample.so.1.2.3", "elf");
	dir.link("notes.txt", "README");
}

struct Command : ::testing::Test {
	TempDir dir;
	Picture before;

	void SetUp() override
	{
		fill(dir);
		before = picture(dir.path());
	}
};

TEST_F(Command, WithoutArgumentShowsUsageAndWaitsForOneCharacter)
{
	Options opts;
	opts.progname = "./bin/solinks";
	opts.stdin_pipe = true;
	Child child(dir.path(), {}, opts);

	// All three lines arrive while the program still waits: flushed.
	std::string expected = usage("./bin/solinks");
	EXPECT_EQ(child.read_output(expected.size()), expected);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_TRUE(child.running());

	child.send("x");
	int status = child.finish();
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(child.output, expected);
	EXPECT_EQ(picture(dir.path()), before);
}

TEST_F(Command, WithoutArgumentEndsAtEndOfInput)
{
	Result r = run(dir.path(), {});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, usage(SOLINKS_PATH));
	EXPECT_EQ(picture(dir.path()), before);
}

TEST(CommandLine, EmptyArgumentVectorNamesItselfSolinks)
{
	// Linux hands an executed program at least an empty name, so the
	// entry point is called here directly, in a child of the test.
	TempDir dir;
	Child child(
	    [] {
		    char *argv[] = {nullptr};
		    return solinks_main(0, argv);
	    },
	    dir.path());
	EXPECT_EQ(child.finish(), 0);
	EXPECT_EQ(child.output, usage("solinks"));
}

TEST(CommandLine, OnlyTheFirstArgumentDecides)
{
	struct Case {
		std::vector<std::string> args;
		bool made;    // libexample.so.1 appears
		bool removed; // notes.txt is gone
	};
	const Case cases[] = {
	    {{"-m"}, true, false},
	    {{"-m", "-r"}, true, false},
	    {{"-m", "--", "x"}, true, false},
	    {{"-r"}, false, true},
	    {{"-r", "-m"}, false, true},
	    {{"-M"}, false, false},
	    {{"-R"}, false, false},
	    {{"-mr"}, false, false},
	    {{"-rm"}, false, false},
	    {{"--m"}, false, false},
	    {{"--r"}, false, false},
	    {{"-m "}, false, false},
	    {{"m"}, false, false},
	    {{""}, false, false},
	    {{"", "-m"}, false, false},
	};

	for (const Case &c : cases) {
		std::string trace;
		for (const auto &a : c.args)
			trace += "\"" + a + "\" ";
		SCOPED_TRACE("arguments " + trace);

		TempDir dir;
		fill(dir);
		Picture expected = picture(dir.path());

		Result r = run(dir.path(), c.args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.output, "");
		Picture after = picture(dir.path());
		if (c.made) {
			EXPECT_EQ(link_target(dir / "libexample.so.1"),
			          "libexample.so.1.2.3");
			expected["libexample.so.1"] = after["libexample.so.1"];
		}
		if (c.removed)
			expected.erase("notes.txt");
		EXPECT_EQ(after, expected);
	}
}

} // namespace
