// SPDX-License-Identifier: ISC
// solinks run under strace, for the tests of the calls it makes.
#ifndef SOLINKS_TESTS_TRACE_HPP
#define SOLINKS_TESTS_TRACE_HPP

#include "child.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Why strace cannot trace the program here; "" where it can.
std::string untraceable();

// Ends the test as skipped, with the reason, where strace cannot trace the
// program.
#define SKIP_UNLESS_TRACEABLE()                                                \
	do {                                                                   \
		if (std::string why = untraceable(); !why.empty())             \
			GTEST_SKIP() << why;                                   \
	} while (0)

// A run of solinks under strace and its options: with the same addresses
// every time, so that a value one run returned fits the next, and without
// the leak checker, which cannot work under a tracer.
struct Trace {
	Finished run;                   // strace's own warnings left out
	std::vector<std::string> lines; // one per system call, in order
};
Trace traced(const std::string &dir, const std::vector<std::string> &args,
             const std::vector<std::string> &strace_options = {});

#endif
