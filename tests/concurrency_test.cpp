// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"
#include "report.hpp"
#include "rule.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// solinks beside other runs of itself and beside a process that keeps
// changing the directory.
namespace {

using Clock = std::chrono::steady_clock;

// The links of the directory that were not there before and that -m could
// not have made: they do not carry the link name of the entry they name.
std::string wrong_links(const std::string &dir, const Picture &before)
{
	std::string wrong;
	for (const StreamEntry &e : stream_order(dir)) {
		std::string target = link_target(dir + "/" + e.name);
		if (!target.empty() && !before.contains(e.name) &&
		    expected_link(target) != std::string_view(e.name))
			wrong += e.name + " -> " + target + "\n";
	}
	return wrong;
}

TEST(Concurrency, TwoMakeRunsAtOnceMakeEachLinkOnce)
{
	TempDir dir;
	for (int i = 0; i < 10000; i++)
		dir.file(i % 2 ? "libpkg" + std::to_string(i) + ".so.1.2"
		               : "pkg" + std::to_string(i) + ".a");
	Picture before = picture(dir.path());

	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		Child one = Child::solinks(dir.path(), {"-m"});
		Child two = Child::solinks(dir.path(), {"-m"});
		expect_quiet_success(one.finish());
		expect_quiet_success(two.finish());

		Picture after = picture(dir.path());
		EXPECT_EQ(made_wrong(before, after), "");
		EXPECT_EQ(after.size(), 15000u);
		ASSERT_EQ(run(dir.path(), {"-r"}).status, 0);
	}
	report("two -m at once on 10000 entries, 3 rounds: "
	       "every link made once and right");
}

// The other process: it creates, renames, checks and removes files and
// directories under names that never hold a link, for the given time.
// Prints how many rounds it made; returns the number of times it found one
// of its entries changed or gone.
int write_beside(Clock::duration time)
{
	int faults = 0;
	auto fault = [&](const std::string &what) {
		std::printf("%s: %s\n", what.c_str(), strerror(errno));
		faults++;
	};
	auto end = Clock::now() + time;
	int rounds = 0;
	for (; Clock::now() < end; rounds++) {
		std::string n = std::to_string(rounds);
		// Versioned names, so that -m makes links to them.
		std::string file = "w" + n + ".so.1.2",
		            moved = "w" + n + "-b.so.3.4";
		std::string dir = "d" + n + ".so.5.6",
		            dir_moved = "d" + n + "-b";
		int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
		if (fd < 0 ||
		    write(fd, n.data(), n.size()) != (ssize_t)n.size())
			fault("create " + file);
		struct stat made, st;
		fstat(fd, &made);
		close(fd);
		if (rename(file.c_str(), moved.c_str()) != 0)
			fault("rename " + file);
		if (lstat(moved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
		    st.st_ino != made.st_ino || st.st_size != (off_t)n.size())
			fault("changed " + moved);
		if (mkdir(dir.c_str(), 0755) != 0 ||
		    rename(dir.c_str(), dir_moved.c_str()) != 0 ||
		    lstat(dir_moved.c_str(), &st) != 0 ||
		    !S_ISDIR(st.st_mode) || rmdir(dir_moved.c_str()) != 0)
			fault("directory " + dir);
		if (unlink(moved.c_str()) != 0)
			fault("remove " + moved);
	}
	std::printf("%d rounds of the writer", rounds);
	return faults;
}

TEST(Concurrency, EntriesOfAnotherWriterAreNeverTouched)
{
	TempDir dir;
	fill_library_dir(dir);
	Picture before = picture(dir.path());

	Child writer = Child::call(
	    [] { return write_beside(std::chrono::seconds(3)); }, dir.path());
	int runs = 0;
	while (writer.running()) {
		expect_quiet_success(run(dir.path(), {"-m"}));
		EXPECT_EQ(wrong_links(dir.path(), before), "");
		expect_quiet_success(run(dir.path(), {"-r"}));
		runs += 2;
	}
	Finished wrote = writer.finish();
	EXPECT_EQ(wrote.status, 0) << wrote.output;

	// What the writer left is gone; the rest must be as it was.
	ASSERT_EQ(run(dir.path(), {"-r"}).status, 0);
	EXPECT_EQ(diff(without_links(before), picture(dir.path())), "");
	report("%d runs of -m and -r beside a writer (%s): "
	       "none of its entries touched",
	       runs, wrote.output.c_str());
}

} // namespace
