// SPDX-License-Identifier: ISC
#include "links.hpp"

#include <string.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

/*
 * Without 64-bit file interfaces, readdir() fails at the first entry whose
 * inode number does not fit 32 bits, and both operations would end there
 * as if the directory had ended: refuse to build rather than skip entries.
 */
static_assert(sizeof(dirent::d_ino) == 8 && sizeof(off_t) == 8,
              "solinks needs 64-bit file interfaces: "
              "build with -D_FILE_OFFSET_BITS=64");

bool link_name(const char *name, char *buf, size_t size)
{
	/* Copying only what fits would make a link to the wrong name. */
	if (strnlen(name, size) == size)
		return false;

	const char *so = strstr(name, ".so.");
	if (so == nullptr)
		return false;
	const char *end = strchr(so + 4, '.');
	if (end == nullptr)
		return false;

	size_t len = static_cast<size_t>(end - name);
	memcpy(buf, name, len);
	buf[len] = '\0';
	return true;
}

bool may_be_link(unsigned char type)
{
	switch (type) {
	case DT_REG:
	case DT_DIR:
	case DT_FIFO:
	case DT_SOCK:
	case DT_CHR:
	case DT_BLK:
		return false;
	default:
		/* DT_LNK, DT_UNKNOWN and whatever this code does not know. */
		return true;
	}
}

/*
 * Both operations take the entries as the stream delivers them and leave
 * failures silent: a name that is taken, or a link that cannot go, is
 * simply left as it is.
 */
void make_link()
{
	DIR *dir = opendir("./");
	if (dir == nullptr)
		return;

	char link[name_size];
	while (const dirent *entry = readdir(dir)) {
		/*
		 * A name that is taken, or that the directory will not have,
		 * stays as it is: symlink() never replaces.  (The "!" is for
		 * GCC, whose warning for glibc's warn_unused_result no cast to
		 * void silences.)
		 */
		if (link_name(entry->d_name, link, sizeof link))
			(void)!symlink(entry->d_name, link);
	}
	closedir(dir);
}

void remove_link()
{
	DIR *dir = opendir("./");
	if (dir == nullptr)
		return;

	struct stat st;
	while (const dirent *entry = readdir(dir)) {
		/*
		 * The stream's type may be stale or missing: the query, right
		 * before the removal, has the last word.
		 */
		if (may_be_link(entry->d_type) &&
		    lstat(entry->d_name, &st) == 0 && S_ISLNK(st.st_mode))
			(void)unlink(entry->d_name);
	}
	closedir(dir);
}
