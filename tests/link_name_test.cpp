// SPDX-License-Identifier: ISC
#include "links.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Case {
	std::string name;
	const char *link; // nullptr: no link
};

// A name of exactly len bytes that ends in tail.
std::string name_ending(const std::string &tail, std::size_t len)
{
	return std::string(len - tail.size(), 'x') + tail;
}

TEST(LinkName, FollowsTheRuleForEveryKindOfName)
{
	const std::string long_lib = name_ending(".so.1.2", 255);
	const std::string long_link = long_lib.substr(0, 253);
	const Case cases[] = {
	    {"libexample.so.1.2.3", "libexample.so.1"},
	    {"libexample.so.10.0", "libexample.so.10"},
	    {"libexample.so.1.2", "libexample.so.1"},
	    {"libexample.so.1", nullptr},
	    {"libexample.so", nullptr},
	    {"libexample.so.", nullptr},
	    {"libexample.so.1.", "libexample.so.1"},
	    {"libexample.so..4", "libexample.so."},
	    {"libexample.so.1.so.2", "libexample.so.1"},
	    {"lib.so.so.1.2", "lib.so.so"},
	    {"libexample.sox.so.3.4", "libexample.sox.so.3"},
	    {".so.1.2", ".so.1"},
	    {"libexample.SO.1.2", nullptr},
	    {"plugin.so.alpha.beta", "plugin.so.alpha"},
	    {".", nullptr},
	    {"..", nullptr},
	    {"", nullptr},
	    {"libexample.so.1.2.3.so.4.5", "libexample.so.1"},
	    {"..so.1.2", "..so.1"},
	    // Names at the size limit, and ends that begin ".so." but stop
	    // short: the search must not read behind the terminator.
	    {long_lib, long_link.c_str()},
	    {name_ending(".s", 255), nullptr},
	    {name_ending(".so", 255), nullptr},
	    {name_ending(".", 255), nullptr},
	    // Longer names (FUSE allows up to 1024 bytes) do not fit the
	    // working copy: no link, rather than one made from a cut name.
	    {name_ending(".so.1.2", 256), nullptr},
	    {"libexample.so.1.2" + std::string(1007, 'x'), nullptr},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE("name \"" + c.name + "\"");
		// An exact-size copy on the heap, so that the sanitizer catches
		// any read past the name's end.
		auto name = std::make_unique<char[]>(c.name.size() + 1);
		c.name.copy(name.get(), c.name.size());
		name[c.name.size()] = '\0';

		char buf[name_size];
		bool made = link_name(name.get(), buf, sizeof buf);
		ASSERT_EQ(made, c.link != nullptr);
		if (made) {
			EXPECT_STREQ(buf, c.link);
		}
	}
}

TEST(LinkName, NeverWritesPastTheBuffer)
{
	// "a.so.1.2" needs 9 bytes with its terminator.
	auto buf = std::make_unique<char[]>(8);
	EXPECT_FALSE(link_name("a.so.1.2", buf.get(), 8));
	auto fits = std::make_unique<char[]>(9);
	EXPECT_TRUE(link_name("a.so.1.2", fits.get(), 9));
	EXPECT_STREQ(fits.get(), "a.so.1");
}

} // namespace
