// SPDX-License-Identifier: ISC
#ifndef SOLINKS_LINKS_HPP
#define SOLINKS_LINKS_HPP

#include <stddef.h>

/*
 * Room for a directory entry's name and its terminator.  Linux file systems
 * hold names of up to 255 bytes; FUSE can deliver longer ones, which get no
 * link.
 */
constexpr size_t name_size = 256;

/*
 * The link-name rule: the link for "libexample.so.1.2.3" is
 * "libexample.so.1", that is, name up to the first dot behind its first
 * ".so.".  Writes the link name to buf and returns true; returns false, buf
 * unspecified, when name gets no link or does not fit in size bytes with its
 * terminator.  Touches no file.
 */
bool link_name(const char *name, char *buf, size_t size);

/*
 * Whether an entry that the directory stream typed so may be a symbolic
 * link.  Only such entries are worth a status query: the stream knows the
 * type on most file systems, and DT_UNKNOWN is left to the query.
 */
bool may_be_link(unsigned char type);

/* Give every versioned library in the working directory its link. */
void make_link();

/* Remove every symbolic link of the working directory. */
void remove_link();

#endif
