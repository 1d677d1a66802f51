// SPDX-License-Identifier: ISC
#include <stdio.h>
#include <string.h>

#include <termios.h>
#include <unistd.h>

#include "links.hpp"

static void usage(const char *progname)
{
	/*
	 * One call, so that a C library that writes each line as it comes
	 * (musl) still writes the text whole or not at all, never its end
	 * alone after a failed write.
	 */
	printf("usage: %s [-m|-r]\n"
	       " -m for make link, -r form remove the linkfiles\n"
	       "press any key to quit.\n",
	       progname);
	/* Show the text before the wait, also when stdout is a pipe. */
	(void)fflush(stdout);
}

/*
 * One byte, not a buffer's worth: on a pipe or a file, what follows the
 * key belongs to whoever reads standard input next.  A terminal in line
 * mode hands over nothing before Enter or ^D, and what was typed or pasted
 * then is meant for this prompt, not for the shell: it is discarded.
 */
static void wait_for_key()
{
	(void)setvbuf(stdin, nullptr, _IONBF, 0);
	(void)getchar();
	if (isatty(STDIN_FILENO))
		(void)tcflush(STDIN_FILENO, TCIFLUSH);
}

int main(int argc, char *argv[])
{
	if (argc <= 1) {
		usage(argc > 0 ? argv[0] : "solinks");
		wait_for_key();
		return 0;
	}
	if (strcmp(argv[1], "-m") == 0)
		make_link();
	else if (strcmp(argv[1], "-r") == 0)
		remove_link();
	return 0;
}
