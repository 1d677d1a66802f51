// SPDX-License-Identifier: ISC
#include <cstdio>
#include <cstring>

#include "links.hpp"

static void usage(const char *progname)
{
	printf("usage: %s [-m|-r]\n", progname);
	puts(" -m for make link, -r form remove the linkfiles");
	puts("press any key to quit.");
	/* Show the text before the wait, also when stdout is a pipe. */
	(void)fflush(stdout);
}

int main(int argc, char *argv[])
{
	if (argc <= 1) {
		usage(argc > 0 ? argv[0] : "solinks");
		/*
		 * One byte, not a buffer's worth: what follows the key belongs
		 * to whoever reads standard input next.
		 */
		(void)setvbuf(stdin, nullptr, _IONBF, 0);
		(void)getchar();
		return 0;
	}
	if (strcmp(argv[1], "-m") == 0)
		make_link();
	else if (strcmp(argv[1], "-r") == 0)
		remove_link();
	return 0;
}
