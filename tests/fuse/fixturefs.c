// SPDX-License-Identifier: ISC
/*
 * fixturefs: a one-directory FUSE file system for the tests.  It serves the
 * entries a test describes, as the test wants them listed or failing, and
 * logs every request that reaches it, so that a test can tell what a
 * program asked of the file system, not only what it left behind.
 *
 * usage: fixturefs DESCRIPTION LOG MOUNTPOINT
 *
 * DESCRIPTION has a line per entry, fields separated by tabs:
 *	file NAME | dir NAME | link NAME TARGET
 * optionally followed by lookup=ERROR or getattr=ERROR, an errno name
 * (ENOENT, EIO, ESTALE) that every lookup of NAME, or every status query
 * of it once looked up, fails with; and these lines of their own:
 *	untyped		the listing types no entry (DT_UNKNOWN)
 *	high-inodes	every inode number, listed or queried, needs more than
 *			32 bits, as on a large xfs or an overlayfs
 *	fail-after N	the listing fails with EIO after its first N entries
 *			(. and .. included)
 *
 * LOG gets a line per request: "lookup NAME", "getattr NAME",
 * "readlink NAME", "symlink NAME TARGET", "unlink NAME", "readdir OFFSET".
 * "mounted" goes to standard output once the file system is mounted; where
 * it cannot be mounted, the exit status is 77.
 */
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_ENTRIES 256

struct entry {
	char *name; /* NULL once unlinked */
	char *target;
	mode_t mode;
	int lookup_error;  /* what a lookup of it fails with; 0 for none */
	int getattr_error; /* and a status query */
};

static struct entry entries[MAX_ENTRIES];
static size_t nentries;
static int untyped;
/* What every inode number shown to a program has added to it. */
static unsigned long long inode_base;
static off_t fail_after = -1;
static int log_fd = -1;

/* Inode 1 is the directory; entry i has inode i + 2. */
static struct entry *by_ino(fuse_ino_t ino)
{
	if (ino < 2 || ino - 2 >= nentries || entries[ino - 2].name == NULL)
		return NULL;
	return &entries[ino - 2];
}

static void log_request(const char *fmt, ...)
{
	char line[4096];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(line, sizeof line - 1, fmt, ap);
	va_end(ap);
	if (n < 0 || (size_t)n >= sizeof line - 1)
		n = (int)sizeof line - 2;
	line[n++] = '\n';
	/* One write per line, appended, so the test may read it any time. */
	if (write(log_fd, line, (size_t)n) != n)
		abort();
}

static void attr_of(fuse_ino_t ino, struct stat *st)
{
	memset(st, 0, sizeof *st);
	st->st_ino = inode_base + ino;
	st->st_nlink = 1;
	if (ino == FUSE_ROOT_ID) {
		st->st_mode = S_IFDIR | 0755;
		st->st_nlink = 2;
		return;
	}
	struct entry *e = by_ino(ino);
	st->st_mode = e->mode;
	if (S_ISLNK(e->mode))
		st->st_size = (off_t)strlen(e->target);
}

/* Nothing is cached, so that every query of the program reaches us. */
static void reply_entry(fuse_req_t req, fuse_ino_t ino)
{
	struct fuse_entry_param p;
	memset(&p, 0, sizeof p);
	p.ino = ino;
	attr_of(ino, &p.attr);
	fuse_reply_entry(req, &p);
}

static void do_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	log_request("lookup %s", name);
	for (size_t i = 0; parent == FUSE_ROOT_ID && i < nentries; i++) {
		if (entries[i].name == NULL || strcmp(entries[i].name, name))
			continue;
		if (entries[i].lookup_error)
			fuse_reply_err(req, entries[i].lookup_error);
		else
			reply_entry(req, i + 2);
		return;
	}
	fuse_reply_err(req, ENOENT);
}

static void do_getattr(fuse_req_t req, fuse_ino_t ino,
                       struct fuse_file_info *fi)
{
	(void)fi;
	struct entry *e = by_ino(ino);
	log_request("getattr %s", ino == FUSE_ROOT_ID ? "."
	                          : e                 ? e->name
	                                              : "?");
	if (ino != FUSE_ROOT_ID && (e == NULL || e->getattr_error)) {
		fuse_reply_err(req, e ? e->getattr_error : ENOENT);
		return;
	}
	struct stat st;
	attr_of(ino, &st);
	fuse_reply_attr(req, &st, 0);
}

static void do_readlink(fuse_req_t req, fuse_ino_t ino)
{
	struct entry *e = by_ino(ino);
	log_request("readlink %s", e ? e->name : "?");
	if (e == NULL || !S_ISLNK(e->mode))
		fuse_reply_err(req, EINVAL);
	else
		fuse_reply_readlink(req, e->target);
}

static void do_symlink(fuse_req_t req, const char *target, fuse_ino_t parent,
                       const char *name)
{
	log_request("symlink %s %s", name, target);
	for (size_t i = 0; i < nentries; i++) {
		if (entries[i].name && !strcmp(entries[i].name, name)) {
			fuse_reply_err(req, EEXIST);
			return;
		}
	}
	if (parent != FUSE_ROOT_ID || nentries == MAX_ENTRIES) {
		fuse_reply_err(req, ENOSPC);
		return;
	}
	struct entry *e = &entries[nentries++];
	e->name = strdup(name);
	e->target = strdup(target);
	e->mode = S_IFLNK | 0777;
	reply_entry(req, nentries + 1);
}

static void do_unlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	log_request("unlink %s", name);
	for (size_t i = 0; parent == FUSE_ROOT_ID && i < nentries; i++) {
		struct entry *e = &entries[i];
		if (e->name && !strcmp(e->name, name) && !S_ISDIR(e->mode)) {
			free(e->name);
			e->name = NULL;
			fuse_reply_err(req, 0);
			return;
		}
	}
	fuse_reply_err(req, ENOENT);
}

/* The listing: ".", "..", then the entries; an offset counts them. */
static void do_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off,
                       struct fuse_file_info *fi)
{
	(void)fi;
	log_request("readdir %lld", (long long)off);
	if (ino != FUSE_ROOT_ID) {
		fuse_reply_err(req, ENOTDIR);
		return;
	}
	if (fail_after >= 0 && off >= fail_after) {
		fuse_reply_err(req, EIO);
		return;
	}
	char *buf = malloc(size);
	size_t used = 0;
	for (off_t at = off; (size_t)at < nentries + 2; at++) {
		if (fail_after >= 0 && at >= fail_after)
			break;
		struct entry *e = at < 2 ? NULL : &entries[at - 2];
		if (e != NULL && e->name == NULL)
			continue;
		struct stat st;
		memset(&st, 0, sizeof st);
		st.st_ino =
		    inode_base + (at < 2 ? FUSE_ROOT_ID : (fuse_ino_t)at);
		st.st_mode = untyped ? 0 : e ? e->mode : S_IFDIR;
		const char *name = at == 0 ? "." : at == 1 ? ".." : e->name;
		size_t n = fuse_add_direntry(req, buf + used, size - used, name,
		                             &st, at + 1);
		if (n > size - used)
			break;
		used += n;
	}
	fuse_reply_buf(req, buf, used);
	free(buf);
}

static int errno_named(const char *name)
{
	static const struct {
		const char *name;
		int value;
	} known[] = {{"ENOENT", ENOENT}, {"EIO", EIO}, {"ESTALE", ESTALE}};
	for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
		if (!strcmp(known[i].name, name))
			return known[i].value;
	fprintf(stderr, "fixturefs: unknown error %s\n", name);
	exit(2);
}

static void read_description(const char *path)
{
	FILE *f = fopen(path, "r");
	if (f == NULL) {
		perror(path);
		exit(2);
	}
	char *line = NULL;
	size_t cap = 0;
	while (getline(&line, &cap, f) > 0) {
		line[strcspn(line, "\n")] = '\0';
		char *kind = strtok(line, "\t");
		if (kind == NULL)
			continue;
		if (!strcmp(kind, "untyped")) {
			untyped = 1;
			continue;
		}
		if (!strcmp(kind, "high-inodes")) {
			inode_base = 1ULL << 32;
			continue;
		}
		if (!strcmp(kind, "fail-after")) {
			fail_after = atoll(strtok(NULL, "\t"));
			continue;
		}
		if (nentries == MAX_ENTRIES) {
			fprintf(stderr, "fixturefs: too many entries\n");
			exit(2);
		}
		struct entry *e = &entries[nentries++];
		e->name = strdup(strtok(NULL, "\t"));
		if (!strcmp(kind, "link")) {
			e->mode = S_IFLNK | 0777;
			e->target = strdup(strtok(NULL, "\t"));
		} else {
			e->mode = !strcmp(kind, "dir") ? S_IFDIR | 0755
			                               : S_IFREG | 0644;
		}
		const char *error = strtok(NULL, "\t");
		if (error && !strncmp(error, "lookup=", 7))
			e->lookup_error = errno_named(error + 7);
		else if (error && !strncmp(error, "getattr=", 8))
			e->getattr_error = errno_named(error + 8);
	}
	free(line);
	fclose(f);
}

int main(int argc, char *argv[])
{
	if (argc != 4) {
		fprintf(stderr,
		        "usage: fixturefs DESCRIPTION LOG MOUNTPOINT\n");
		return 2;
	}
	read_description(argv[1]);
	log_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
	if (log_fd < 0) {
		perror(argv[2]);
		return 2;
	}

	static const struct fuse_lowlevel_ops ops = {
	    .lookup = do_lookup,
	    .getattr = do_getattr,
	    .readlink = do_readlink,
	    .symlink = do_symlink,
	    .unlink = do_unlink,
	    .readdir = do_readdir,
	};
	char *fuse_argv[] = {argv[0], "-o", "fsname=fixturefs", NULL};
	struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
	struct fuse_session *se =
	    fuse_session_new(&args, &ops, sizeof ops, NULL);
	if (se == NULL || fuse_set_signal_handlers(se) != 0)
		return 1;
	/* The machine would not have it mounted, and libfuse has said why. */
	if (fuse_session_mount(se, argv[3]) != 0)
		return 77;
	printf("mounted\n");
	fflush(stdout);
	int status = fuse_session_loop(se);
	fuse_session_unmount(se);
	fuse_remove_signal_handlers(se);
	fuse_session_destroy(se);
	return status == 0 ? 0 : 1;
}
