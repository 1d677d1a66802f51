// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

struct Command : ::testing::Test {
	TempDir dir;
	Picture before;

	void SetUp() override
	{
		fill_pair(dir);
		before = picture(dir.path());
	}
};

TEST_F(Command, WithoutArgumentShowsUsageAndTakesOneCharacter)
{
	Options opts;
	opts.progname = "./bin/solinks";
	opts.stdin_pipe = true;
	Child child = Child::solinks(dir.path(), {}, opts);

	// All three lines arrive while the program still waits: flushed.
	std::string expected = usage("./bin/solinks");
	EXPECT_EQ(child.read_output(expected.size()), expected);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_TRUE(child.running());

	// A key with more behind it, and no end of input: the program takes
	// the key alone and ends, and leaves the rest to whoever reads next.
	child.send("xyz");
	ASSERT_TRUE(child.ends_within(std::chrono::seconds(10)));
	EXPECT_EQ(child.unread_input(), "yz");
	Result r = child.finish();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, expected);
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST_F(Command, WithoutArgumentEndsAtEndOfInput)
{
	Result r = run(dir.path(), {});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, usage(SOLINKS_PATH));
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST(CommandLine, EmptyArgumentVectorNamesItselfSolinks)
{
	// Linux hands an executed program at least an empty name, so the
	// entry point is called here directly, in a child of the test.
	TempDir dir;
	Result r = Child::function(
	               [] {
		               char *argv[] = {nullptr};
		               return solinks_main(0, argv);
	               },
	               dir.path())
	               .finish();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, usage("solinks"));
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
		fill_pair(dir);
		Picture expected = picture(dir.path());

		expect_quiet_success(run(dir.path(), c.args));
		Picture after = picture(dir.path());
		if (c.made) {
			EXPECT_EQ(link_target(dir / "libexample.so.1"),
			          "libexample.so.1.2.3");
			expected["libexample.so.1"] = after["libexample.so.1"];
		}
		if (c.removed)
			expected.erase("notes.txt");
		EXPECT_EQ(diff(expected, after), "");
	}
}

} // namespace
