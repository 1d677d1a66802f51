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

// Readers of a directory, on the same 64-bit interfaces as the program,
// so that they read whatever directory the program can.

// The content of the symbolic link at path; "" where path is no link.
std::string link_target(const std::string &path);

// Entries of dir in the order the directory stream delivers them.
struct StreamEntry {
	std::string name;
	unsigned char type; // as the stream reports it: DT_REG, DT_UNKNOWN...
};
std::vector<StreamEntry> stream_order(const std::string &dir);

// The entries of dir that the stream types, a name each; "" where it
// types none, as on file systems without type information.
std::string typed_entries(const std::string &dir);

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

// The differences from before to after, a line each in the order of the
// names: "- name" for an entry gone, "+ name -> target" for a new link
// ("+ name" for anything else new), "~ name: was -> now" for an entry
// changed; "" where there are none.  Meant for
// EXPECT_EQ(diff(before, after), ...), which then shows just what differs.
std::string diff(const Picture &before, const Picture &after);

// solinks may do two things to a directory: add a link at its top for an
// entry that was there, under that entry's link name and with its bare
// name as content; and remove a link at its top.  Lists, as diff does, the
// differences from before to after that are neither.
std::string unexplained(const Picture &before, const Picture &after);

// What -m got wrong, from before to after: what unexplained lists, and a
// line "missing: NAME" for each link it owed the directory (the link name
// of an entry, where that name was free) and did not make.
std::string made_wrong(const Picture &before, const Picture &after);

// The picture without the links at its top: what -r leaves.
Picture without_links(const Picture &pic);

#endif
