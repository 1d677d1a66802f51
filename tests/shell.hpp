// SPDX-License-Identifier: ISC
// Commands the tests run through the shell: mkfs, mount, strace.
#ifndef SOLINKS_TESTS_SHELL_HPP
#define SOLINKS_TESTS_SHELL_HPP

#include "check.hpp"

#include <cstdio>
#include <string>

// Runs command with its output and errors going to *output; returns its
// wait status.
inline int shell(const std::string &command, std::string *output = nullptr)
{
	std::FILE *p = popen((command + " 2>&1").c_str(), "r");
	check(p != nullptr, "popen " + command);
	char buf[4096];
	std::size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
		if (output != nullptr)
			output->append(buf, n);
	return pclose(p);
}

#endif
