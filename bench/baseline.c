/* SPDX-License-Identifier: ISC */
/*
 * The floor for both jobs: the system calls they need and nothing else.
 * "-m": read the directory, one symlink() per versioned name.
 * "-r": read the directory, lstat() and unlink() for entries typed as
 * links or not typed at all.
 */
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void make(const char *name)
{
	char link[256];
	const char *so = strstr(name, ".so.");
	const char *dot = so ? strchr(so + 4, '.') : NULL;

	if (dot == NULL || (size_t)(dot - name) >= sizeof link)
		return;
	memcpy(link, name, (size_t)(dot - name));
	link[dot - name] = '\0';
	if (symlink(name, link) != 0)
		return; /* taken: it stays */
}

static void unmake(const struct dirent *e)
{
	struct stat st;

	if ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) &&
	    lstat(e->d_name, &st) == 0 && S_ISLNK(st.st_mode))
		(void)unlink(e->d_name);
}

int main(int argc, char *argv[])
{
	int making = argc > 1 && strcmp(argv[1], "-m") == 0;
	DIR *dir = opendir(".");
	struct dirent *e;

	if (dir == NULL)
		return 1;
	while ((e = readdir(dir)) != NULL) {
		if (making)
			make(e->d_name);
		else
			unmake(e);
	}
	closedir(dir);
	return 0;
}
