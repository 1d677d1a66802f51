// SPDX-License-Identifier: ISC
#include "dir.hpp"
#include "check.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Builds the real directories that tests run in and removes the temporary ones afterwards. fill
// turns text lines into calls of the single-entry makers, which pass the outcome of each creation
// to check.
TempDir::TempDir()
    : Dir((fs::temp_directory_path() / "solinks-XXXXXX").string())
{
	// mkdtemp replaces the X's in path_ in place, so path_ names the real directory only after
	// this call.
	check(mkdtemp(path_.data()) != nullptr, "mkdtemp");
}

TempDir::~TempDir()
{
	// Without write permission on the directory, remove_all could not unlink its entries.
	chmod(path_.c_str(), 0755);
	std::error_code ec;
	fs::remove_all(path_, ec);
}

void Dir::file(const std::string &name, const std::string &content) const
{
	std::string p = *this / name;
	// O_EXCL makes a duplicate name fail instead of reusing the existing file.
	int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
	check(fd >= 0, "create " + p);
	check(write(fd, content.data(), content.size()) ==
	          static_cast<ssize_t>(content.size()),
	      "write " + p);
	close(fd);
}

void Dir::link(const std::string &name, const std::string &target) const
{
	check(symlink(target.c_str(), (*this / name).c_str()) == 0,
	      "symlink " + name);
}

void Dir::dir(const std::string &name) const
{
	check(mkdir((*this / name).c_str(), 0755) == 0, "mkdir " + name);
}

void Dir::fifo(const std::string &name) const
{
	check(mkfifo((*this / name).c_str(), 0644) == 0, "mkfifo " + name);
}

void Dir::fill(const std::vector<std::string> &lines) const
{
	for (const std::string &line : lines) {
		// Looked for first, so a target may end in "/" or "|". In "to-sub -> sub" the arrow is at
		// 6 and the target starts at 10.
		std::size_t arrow = line.find(" -> ");
		if (arrow != std::string::npos)
			link(line.substr(0, arrow), line.substr(arrow + 4));
		else if (line.ends_with('/'))
			dir(line.substr(0, line.size() - 1));
		else if (line.ends_with('|'))
			fifo(line.substr(0, line.size() - 1));
		else
			file(line, line);
	}
}

void fill_pair(const Dir &d)
{
	d.fill(pair_entries);
}

void fill_library_dir(const Dir &d)
{
	// "sub/" must precede its contents, since no maker creates parent directories.
	d.fill({"libexample.so.1.2.3", "libfoo.so.2.0", "libtaken.so.3.1",
	        "libtaken.so.3", "libbar.a", "notes.txt", "data.so.6.0/",
	        "sub/", "sub/libinner.so.4.5",
	        "sub/libinner.so.4 -> libinner.so.4.5",
	        "dangling -> no-such-file", "to-sub -> sub", "pipe|"});
}
