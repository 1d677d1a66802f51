// SPDX-License-Identifier: ISC
// Set-up steps of the tests that must not fail: when one does, the test
// stops with what failed and the system's reason.
#ifndef SOLINKS_TESTS_CHECK_HPP
#define SOLINKS_TESTS_CHECK_HPP

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

inline void check(bool ok, const std::string &what)
{
	if (!ok)
		throw std::runtime_error(what + ": " + std::strerror(errno));
}

#endif
