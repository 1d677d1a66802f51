// SPDX-License-Identifier: ISC
// The figures of the reliability tests, for docs/reliability.md and CI.
#ifndef SOLINKS_TESTS_REPORT_HPP
#define SOLINKS_TESTS_REPORT_HPP

#include <cstdarg>
#include <cstdio>

#include <gtest/gtest.h>

// Prints "reliability: " and the formatted line, unless the test has
// failed.
[[gnu::format(printf, 1, 2)]] inline void report(const char *format, ...)
{
	if (::testing::Test::HasFailure())
		return;
	va_list ap;
	va_start(ap, format);
	std::printf("reliability: ");
	std::vprintf(format, ap);
	std::printf("\n");
	va_end(ap);
}

#endif
