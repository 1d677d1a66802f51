// SPDX-License-Identifier: ISC
// Directories for a test to fill, and the fixtures that fill them.
#ifndef SOLINKS_TESTS_DIR_HPP
#define SOLINKS_TESTS_DIR_HPP

#include <string>
#include <utility>
#include <vector>

// A directory to fill, by its path.
class Dir {
public:
	explicit Dir(std::string path) : path_(std::move(path))
	{
	}

	const std::string &path() const
	{
		return path_;
	}
	std::string operator/(const std::string &name) const
	{
		return path_ + "/" + name;
	}
	void file(const std::string &name,
	          const std::string &content = "") const;
	void link(const std::string &name, const std::string &target) const;
	void dir(const std::string &name) const;
	void fifo(const std::string &name) const;
	// Makes each entry that a line describes, in order: "name" a file
	// that holds its own name, "name/" a directory, "name|" a fifo and
	// "name -> target" a symbolic link.
	void fill(const std::vector<std::string> &lines) const;

protected:
	std::string path_;
};

// A fresh directory of its own, removed with all it holds.
class TempDir : public Dir {
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

// The smallest directory where both operations leave a mark: -m adds
// libexample.so.1, -r takes the link notes.txt away.
inline const std::vector<std::string> pair_entries = {"libexample.so.1.2.3",
                                                      "notes.txt -> README"};
void fill_pair(const Dir &d);

// A library directory: versioned libraries, a link name taken by a file,
// plain files, a subdirectory with a link of its own, a dangling link, a
// link to a directory and a fifo.
void fill_library_dir(const Dir &d);

#endif
