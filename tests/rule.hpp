// SPDX-License-Identifier: ISC
// The link-name rule stated a second time, plainly and apart from the
// program's code, so that a rule that is wrong but consistent fails the
// tests that judge the program by it.
#ifndef SOLINKS_TESTS_RULE_HPP
#define SOLINKS_TESTS_RULE_HPP

#include <cstddef>
#include <optional>
#include <string_view>

// The link for an entry called name: name up to the first dot behind its
// first ".so.".  None for a name without one, and none for a name of room
// bytes or more, which no link may be made from without cutting it (a
// directory entry holds at most 255 bytes; FUSE delivers longer ones).
inline std::optional<std::string_view> expected_link(std::string_view name,
                                                     std::size_t room = 256)
{
	if (name.size() >= room)
		return std::nullopt;
	std::size_t so = name.find(".so.");
	if (so == std::string_view::npos)
		return std::nullopt;
	std::size_t dot = name.find('.', so + 4);
	if (dot == std::string_view::npos)
		return std::nullopt;
	return name.substr(0, dot);
}

#endif
