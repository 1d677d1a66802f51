// SPDX-License-Identifier: ISC
// Pictures of directories, and the judges that compare them: what solinks
// did to a directory, and whether it was allowed to.
#ifndef SOLINKS_TESTS_PICTURE_HPP
#define SOLINKS_TESTS_PICTURE_HPP

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// One entry as the picture holds it.  Equal entries mean the entry was not
// replaced (same inode), retyped, rewritten or relinked.
struct Entry {
	enum class Kind { file, dir, link, other };
	Kind kind;
	std::uint64_t ino;
	std::string data; // the content of a file, the target of a link

	bool operator==(const Entry &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Entry &e);

// What a directory holds, recursively, by path relative to its top.
using Picture = std::map<std::string, Entry>;
Picture picture(const std::string &dir);

// The differences from before to after, a line each; "" where there are
// none.  Meant for EXPECT_EQ(diff(before, after), ""), which then shows
// just what differs.
std::string diff(const Picture &before, const Picture &after);

// What solinks may do to a directory: add right links at its top (named
// after the link name of an entry that was there, pointing at that entry's
// bare name) and remove links at its top.  Lists whatever else sets after
// apart from before, as diff does.
std::string unexplained(const Picture &before, const Picture &after);

// The link names that -m owes the directory pictured by before (those of
// its entries whose link name is free) and that after holds no link under.
std::vector<std::string> missing_links(const Picture &before,
                                       const Picture &after);

// The picture without the links at its top: what -r leaves.
Picture without_links(const Picture &pic);

#endif
