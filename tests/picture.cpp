// SPDX-License-Identifier: ISC
#include "picture.hpp"
#include "check.hpp"
#include "rule.hpp"

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a directory tree into a map from relative path to entry and compares two such maps.
// picture() walks the tree through add(), which lists a directory with stream_order() and reads
// each entry with entry_at(). The three judges share changes(): diff() allows no difference,
// unexplained() allows what -r and -m may do, and made_wrong() adds the links that are owed but
// absent. A failed lstat or open goes to check().
std::ostream &operator<<(std::ostream &out, const Entry &e)
{
	static const char *const kinds[] = {"file", "dir", "link", "other"};
	out << kinds[static_cast<int>(e.kind)] << " " << e.ino;
	if (e.kind == Entry::Kind::link)
		out << " -> " << e.data;
	else if (e.kind == Entry::Kind::file)
		out << " \"" << e.data << "\"";
	return out;
}

std::string link_target(const std::string &path)
{
	char buf[4096];
	ssize_t n = readlink(path.c_str(), buf, sizeof buf);
	// readlink writes no terminating null, so the string takes its length from n.
	return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
}

std::vector<StreamEntry> stream_order(const std::string &dir)
{
	std::vector<StreamEntry> entries;
	DIR *d = opendir(dir.c_str());
	check(d != nullptr, "opendir " + dir);
	while (const dirent *e = readdir(d))
		entries.push_back({e->d_name, e->d_type});
	closedir(d);
	return entries;
}

std::string typed_entries(const std::string &dir)
{
	std::string typed;
	for (const StreamEntry &e : stream_order(dir))
		if (e.type != DT_UNKNOWN)
			typed += e.name + "\n";
	return typed;
}

namespace {

// Uses lstat, so a link is recorded as itself, with its target text, even where it dangles or
// loops. A directory keeps empty data: its contents appear as entries of their own.
Entry entry_at(const std::string &path)
{
	struct stat st;
	check(lstat(path.c_str(), &st) == 0, "lstat " + path);
	Entry e{Entry::Kind::other, st.st_ino, ""};
	if (S_ISLNK(st.st_mode)) {
		e.kind = Entry::Kind::link;
		e.data = link_target(path);
	} else if (S_ISDIR(st.st_mode)) {
		e.kind = Entry::Kind::dir;
	} else if (S_ISREG(st.st_mode)) {
		// The fixtures' files hold a few bytes each.
		e.kind = Entry::Kind::file;
		std::FILE *f = std::fopen(path.c_str(), "rb");
		check(f != nullptr, "open " + path);
		char buf[4096];
		for (std::size_t n;
		     (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
			e.data.append(buf, n);
		std::fclose(f);
	}
	return e;
}

void add(Picture &pic, const std::string &top, const std::string &rel)
{
	std::string path = rel.empty() ? top : top + "/" + rel;
	for (const StreamEntry &s : stream_order(path)) {
		// Following "." or ".." would make the recursion endless.
		if (s.name == "." || s.name == "..")
			continue;
		std::string name = rel.empty() ? s.name : rel + "/" + s.name;
		Entry e = entry_at(top + "/" + name);
		pic.emplace(name, e);
		// The kind comes from lstat, so a link to a directory is not entered and a link cycle
		// cannot trap the walk.
		if (e.kind == Entry::Kind::dir)
			add(pic, top, name);
	}
}

using Allowed = std::function<bool(const std::string &, const Entry &)>;

// The differences from before to after, a line each in the order of
// their names, but those allowed: entries that may go, and entries that
// may come.
std::string changes(const Picture &before, const Picture &after,
                    const Allowed &may_go, const Allowed &may_come)
{
	// The union of both key sets, sorted, so that entries gone and entries new come out in one
	// order.
	std::set<std::string> names;
	for (const auto &[path, e] : before)
		names.insert(path);
	for (const auto &[path, e] : after)
		names.insert(path);

	std::ostringstream out;
	for (const std::string &path : names) {
		auto was = before.find(path), now = after.find(path);
		// A path comes from at least one of the pictures, so where one lookup fails the other
		// iterator is valid.
		if (now == after.end()) {
			if (!may_go(path, was->second))
				out << "- " << path << "\n";
		} else if (was == before.end()) {
			if (may_come(path, now->second))
				continue;
			out << "+ " << path;
			if (now->second.kind == Entry::Kind::link)
				out << " -> " << now->second.data;
			out << "\n";
		} else if (now->second != was->second) {
			// Neither predicate is asked here: an entry present in both pictures but different is
			// listed, even a link remade with the same target under another inode.
			out << "~ " << path << ": " << was->second << " -> "
			    << now->second << "\n";
		}
	}
	return out.str();
}

bool top_level(const std::string &path)
{
	return path.find('/') == std::string::npos;
}

// What -r removes.
bool top_link(const std::string &path, const Entry &e)
{
	return top_level(path) && e.kind == Entry::Kind::link;
}

} // namespace

Picture picture(const std::string &dir)
{
	Picture pic;
	add(pic, dir, "");
	return pic;
}

std::string diff(const Picture &before, const Picture &after)
{
	auto never = [](const std::string &, const Entry &) { return false; };
	return changes(before, after, never, never);
}

std::string unexplained(const Picture &before, const Picture &after)
{
	// A link that -m may have made: beside the entry it names, under
	// that entry's link name.
	auto right_link = [&](const std::string &path, const Entry &e) {
		// For a new link libfoo.so.1 -> libfoo.so.1.2, the target must be a bare name present
		// before, and expected_link cuts it to libfoo.so.1, which matches the path. A target
		// without a link name gives nullopt, which equals no path.
		return top_link(path, e) && top_level(e.data) &&
		       before.contains(e.data) &&
		       expected_link(e.data) == std::string_view(path);
	};
	return changes(before, after, top_link, right_link);
}

std::string made_wrong(const Picture &before, const Picture &after)
{
	std::string wrong = unexplained(before, after);
	for (const auto &[path, e] : before) {
		auto link = expected_link(path);
		// A name taken before the run, by whatever kind of entry, is owed no link.
		if (!top_level(path) || !link ||
		    before.contains(std::string(*link)))
			continue;
		auto it = after.find(std::string(*link));
		// Only presence is tested; the new link's target was judged by unexplained(). Two entries
		// sharing a missing link name give a line each.
		if (it == after.end() || it->second.kind != Entry::Kind::link)
			wrong += "missing: " + std::string(*link) + "\n";
	}
	return wrong;
}

Picture without_links(const Picture &pic)
{
	Picture rest;
	for (const auto &[path, e] : pic)
		if (!top_link(path, e))
			rest.emplace(path, e);
	return rest;
}
