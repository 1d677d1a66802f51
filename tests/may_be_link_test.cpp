// SPDX-License-Identifier: ISC
#include "links.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

// Feeds may_be_link a table of entry types: links and types that settle nothing (DT_UNKNOWN,
// DT_WHT, unassigned numbers) must give true, the six other known types false; a failing row
// prints its name.
TEST(MayBeLink, QueriesOnlyLinksAndEntriesOfUnknownType)
{
	struct Case {
		unsigned char type;
		const char *name;
		bool query;
	};
	const Case cases[] = {
	    {DT_LNK, "DT_LNK", true},    {DT_UNKNOWN, "DT_UNKNOWN", true},
	    {DT_REG, "DT_REG", false},   {DT_DIR, "DT_DIR", false},
	    {DT_FIFO, "DT_FIFO", false}, {DT_SOCK, "DT_SOCK", false},
	    {DT_CHR, "DT_CHR", false},   {DT_BLK, "DT_BLK", false},
	    {DT_WHT, "DT_WHT", true}, // not a type Linux reports: ask
	    {3, "unassigned 3", true},   {255, "unassigned 255", true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(may_be_link(c.type), c.query) << c.name;
}

} // namespace
