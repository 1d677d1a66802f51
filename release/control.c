// SPDX-License-Identifier: ISC
/*
 * The control of the boots of release/programs.sh: linked with its
 * segments aligned to 4 KiB, this program is too small to keep its code
 * and its data in pages of their own on a kernel of bigger pages, where
 * it must not run.  Where it runs, it says so and exits 0.
 */
#include <unistd.h>

static char said[] = "control ran\n";

int main(void)
{
	return write(STDOUT_FILENO, said, sizeof said - 1) != sizeof said - 1;
}
