// SPDX-License-Identifier: ISC
#include "check.hpp"
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
	Launch opts;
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
	Finished r = child.finish();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, expected);
	EXPECT_EQ(r.errors, "");
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

// A pseudo-terminal in the mode a shell leaves it in for a program: line
// mode, echo on.  The test types at one side; the program has the other.
class Terminal {
public:
	Terminal()
	{
		check(openpty(&typist_, &program_, nullptr, nullptr, nullptr) ==
		          0,
		      "openpty");
	}
	~Terminal()
	{
		close(typist_);
		close(program_);
	}
	Terminal(const Terminal &) = delete;
	Terminal &operator=(const Terminal &) = delete;

	int program_side() const
	{
		return program_;
	}
	termios mode() const
	{
		termios t;
		check(tcgetattr(program_, &t) == 0, "tcgetattr");
		return t;
	}
	void type(const std::string &keys) const
	{
		for (std::size_t done = 0; done < keys.size();) {
			ssize_t n = write(typist_, keys.data() + done,
			                  keys.size() - done);
			check(n > 0, "write to the terminal");
			done += static_cast<std::size_t>(n);
		}
	}
	// What the screen shows, once it holds text or after 10 s.
	std::string screen_once_it_shows(const std::string &text)
	{
		while (screen_.find(text) == std::string::npos) {
			pollfd p = {typist_, POLLIN, 0};
			char buf[4096];
			ssize_t n;
			if (poll(&p, 1, 10000) != 1 ||
			    (n = read(typist_, buf, sizeof buf)) <= 0)
				break;
			screen_.append(buf, static_cast<std::size_t>(n));
		}
		return screen_;
	}
	// What the next program to read the terminal would get: all that is
	// typed and not yet read, whole lines or not.  Leaves line mode.
	std::string unread()
	{
		termios raw = mode();
		raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
		raw.c_cc[VMIN] = 0;
		raw.c_cc[VTIME] = 0;
		check(tcsetattr(program_, TCSANOW, &raw) == 0, "tcsetattr");
		std::string rest;
		char buf[4096];
		for (ssize_t n; (n = read(program_, buf, sizeof buf)) > 0;)
			rest.append(buf, static_cast<std::size_t>(n));
		return rest;
	}

private:
	int typist_ = -1, program_ = -1;
	std::string screen_;
};

// Why no pseudo-terminal can be had here, such as in a chroot without
// /dev/pts; "" where one can.
std::string no_terminal()
{
	int typist, program;
	if (openpty(&typist, &program, nullptr, nullptr, nullptr) != 0)
		return std::string("openpty: ") + std::strerror(errno);
	close(typist);
	close(program);
	return "";
}

bool same_mode(const termios &a, const termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
	       a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
	       std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// On a terminal, the wait ends with a line or ^D, and takes all that was
// typed or pasted with it: none of it reaches the shell that reads next.
TEST_F(Command, OnATerminalTheWaitTakesTheWholeEntry)
{
	// What is typed after a first key "x", which alone does not end the
	// wait; this does.
	struct Case {
		const char *what;
		std::string rest;
	};
	const Case cases[] = {
	    {"a short line", "echo LEAKED\n"},
	    {"a line of 3000 bytes", "echo " + std::string(2994, 'y') + "\n"},
	    {"two lines pasted at once", "echo ONE\necho TWO\n"},
	    {"a line ended by ^D", "echo LEAKED\x04"},
	};
	if (std::string why = no_terminal(); !why.empty())
		GTEST_SKIP() << why;
	std::string text = usage(program_path());
	std::string on_screen; // the same, as a terminal shows it
	for (char c : text)
		on_screen +=
		    c == '\n' ? std::string("\r\n") : std::string(1, c);

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Terminal term;
		termios before_mode = term.mode();
		Launch opts;
		opts.terminal = term.program_side();
		Child child = Child::solinks(dir.path(), {}, opts);

		EXPECT_EQ(term.screen_once_it_shows(on_screen), on_screen);
		term.type("x");
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		EXPECT_TRUE(child.running()) << "a key without Enter ended it";
		term.type(c.rest);
		ASSERT_TRUE(child.ends_within(std::chrono::seconds(10)));
		Finished r = child.finish();
		EXPECT_EQ(r.status, 0);
		EXPECT_TRUE(same_mode(before_mode, term.mode()));
		EXPECT_EQ(term.unread(), "");
	}
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST_F(Command, WithoutArgumentEndsAtEndOfInput)
{
	Finished r = run(dir.path(), {});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, usage(program_path()));
	EXPECT_EQ(r.errors, "");
	EXPECT_EQ(diff(before, picture(dir.path())), "");
}

TEST(CommandLine, EmptyArgumentVectorNamesItselfSolinks)
{
	// Linux hands an executed program at least an empty name, so the
	// entry point is called here directly, in a child of the test.
	TempDir dir;
	Launch opts;
	opts.errors_apart = true;
	Finished r = Child::call(
	                 [] {
		                 char *argv[] = {nullptr};
		                 return solinks_main(0, argv);
	                 },
	                 dir.path(), opts)
	                 .finish();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.output, usage("solinks"));
	EXPECT_EQ(r.errors, "");
}

} // namespace
