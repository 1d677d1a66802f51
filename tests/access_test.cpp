// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "dir.hpp"
#include "picture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A directory the program may not read, or may read but not change, leaves
// both operations silent, harmless and successful.  The program runs as an
// ordinary user: root would read and write the directory anyway.
TEST(Access, DeniedDirectoryIsLeftAsItWas)
{
	struct Case {
		mode_t mode;
		const char *option;
		const char *what;
	};
	const Case cases[] = {
	    {0333, "-m", "enterable and writable, but not readable"},
	    {0333, "-r", "enterable and writable, but not readable"},
	    {0555, "-m", "readable, but not writable"},
	    {0555, "-r", "readable, but not writable"},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.option) + " in a directory " +
		             c.what);
		TempDir dir;
		fill_pair(dir);
		Picture before = picture(dir.path());
		ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);

		Launch opts;
		opts.unprivileged = true;
		Finished r = run(dir.path(), {c.option}, opts);
		ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

		expect_quiet_success(r);
		EXPECT_EQ(diff(before, picture(dir.path())), "");
	}
}

} // namespace
