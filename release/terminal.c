/* SPDX-License-Identifier: ISC */
/*
 * terminal PROGRAM: PROGRAM started with no argument on a pseudo-terminal
 * of its own, in the mode a shell leaves one in (line mode, echo on), and
 * a line typed once it waits.  Says what a person at that terminal saw,
 * for release/guest.sh to check:
 *   the screen up to the prompt, without the terminal's carriage returns;
 *   "waited", if PROGRAM still ran a second after the prompt;
 *   "exit STATUS", or "signal NUMBER";
 *   "left: " and what the next reader of the terminal would get.
 * The guests have no tool that opens a pseudo-terminal; this one is built
 * for each of their machines.
 */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char prompt[] = "press any key to quit.\n";

static void fail(const char *what)
{
	perror(what);
	exit(2);
}

/* The screen, with each \r\n as \n, once it holds the prompt or after a
 * minute: a guest without acceleration starts a program slowly. */
static size_t screen_until_prompt(int typist, char *screen, size_t size)
{
	size_t used = 0;
	screen[0] = '\0';
	while (used + 1 < size && !strstr(screen, prompt)) {
		struct pollfd p = {typist, POLLIN, 0};
		char c;
		if (poll(&p, 1, 60000) != 1 || read(typist, &c, 1) != 1)
			break;
		if (c != '\r')
			screen[used++] = c;
		screen[used] = '\0';
	}
	return used;
}

/* What the next program to read the terminal gets: all that was typed and
 * not yet read, whole lines or not. */
static void print_unread(int terminal)
{
	struct termios raw;
	char buf[256];
	ssize_t n;
	if (tcgetattr(terminal, &raw) != 0)
		fail("tcgetattr");
	raw.c_lflag &= ~(tcflag_t)ICANON;
	raw.c_cc[VMIN] = 0;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(terminal, TCSANOW, &raw) != 0)
		fail("tcsetattr");
	printf("left: ");
	while ((n = read(terminal, buf, sizeof buf)) > 0)
		(void)fwrite(buf, 1, (size_t)n, stdout);
	printf("\n");
}

int main(int argc, char *argv[])
{
	static const char line[] = "xyz\n";
	struct timespec second = {1, 0};
	char screen[4096];
	int typist;
	int terminal;
	int status;
	pid_t child;
	pid_t ended;

	if (argc != 2) {
		(void)fprintf(stderr, "usage: terminal PROGRAM\n");
		return 2;
	}
	typist = posix_openpt(O_RDWR | O_NOCTTY);
	if (typist < 0 || grantpt(typist) != 0 || unlockpt(typist) != 0)
		fail("posix_openpt");
	terminal = open(ptsname(typist), O_RDWR | O_NOCTTY);
	if (terminal < 0)
		fail("ptsname");
	child = fork();
	if (child < 0)
		fail("fork");
	if (child == 0) {
		/* The terminal as its controlling one, as a shell gives it. */
		if (setsid() < 0 || close(terminal) != 0 ||
		    (terminal = open(ptsname(typist), O_RDWR)) < 0)
			fail("setsid");
		close(typist);
		dup2(terminal, 0);
		dup2(terminal, 1);
		dup2(terminal, 2);
		if (terminal > 2)
			close(terminal);
		execl(argv[1], argv[1], (char *)NULL);
		fail(argv[1]);
	}
	(void)fwrite(screen, 1,
	             screen_until_prompt(typist, screen, sizeof screen),
	             stdout);
	nanosleep(&second, NULL);
	ended = waitpid(child, &status, WNOHANG);
	if (ended < 0)
		fail("waitpid");
	if (ended == 0) {
		printf("waited\n");
		if (write(typist, line, sizeof line - 1) != sizeof line - 1)
			fail("write");
		if (waitpid(child, &status, 0) != child)
			fail("waitpid");
	}
	if (WIFEXITED(status))
		printf("exit %d\n", WEXITSTATUS(status));
	else
		printf("signal %d\n", WTERMSIG(status));
	print_unread(terminal);
	return 0;
}
