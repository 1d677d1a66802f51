/* SPDX-License-Identifier: ISC */
/*
 * measure command [argument ...]: run a command and print the wall time it
 * took, in nanoseconds, and its peak resident set, in KiB.  The harness
 * times through this small program rather than from Python, whose own
 * start-up and size would count towards the child's figures.
 */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static long long now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char *argv[])
{
	struct rusage ru;
	long long start;
	pid_t pid;
	int status;

	if (argc < 2) {
		fputs("usage: measure command [argument ...]\n", stderr);
		return 2;
	}
	start = now();
	if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0 ||
	    wait4(pid, &status, 0, &ru) != pid)
		return 1;
	printf("%lld %ld\n", now() - start, ru.ru_maxrss);
	return status == 0 ? 0 : 1;
}
