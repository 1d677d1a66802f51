// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A directory the program may not read, or may read but not change, leaves
// both operations silent, harmless and successful.  The program runs
// without the capabilities that would let root read and write the
// directory anyway, where the machine lets a process give them up: each case
// first tries what the directory forbids.
TEST(Access, DeniedDirectoryIsLeftAsItWas)
{
	struct Case {
		mode_t mode;
		const char *option;
		const char *what;
		const char *forbidden; // a command the mode must refuse
	};
	const Case cases[] = {
	    {0333, "-m", "enterable and writable, but not readable", "ls"},
	    {0333, "-r", "enterable and writable, but not readable", "ls"},
	    {0555, "-m", "readable, but not writable", "mkdir probe"},
	    {0555, "-r", "readable, but not writable", "mkdir probe"},
	};

	Launch opts;
	opts.unprivileged = true;
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.option) + " in a directory " +
		             c.what);
		TempDir dir;
		fill_pair(dir);
		Picture before = picture(dir.path());
		ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);

		Finished tried =
		    Child::command({"sh", "-c", c.forbidden}, dir.path(), opts)
		        .finish();
		// 0: allowed after all; 127: the capabilities would not go.
		if (!WIFEXITED(tried.status) ||
		    WEXITSTATUS(tried.status) == 0 ||
		    WEXITSTATUS(tried.status) == 127) {
			ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
			GTEST_SKIP()
			    << "no process here is refused \"" << c.forbidden
			    << "\" in a directory " << c.what << tried.output;
		}
		Finished r = run(dir.path(), {c.option}, opts);
		ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

		expect_quiet_success(r);
		EXPECT_EQ(diff(before, picture(dir.path())), "");
	}
}

} // namespace
