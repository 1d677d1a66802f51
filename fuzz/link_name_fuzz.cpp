// SPDX-License-Identifier: ISC
// Feeds arbitrary names to the link-name rule and checks each answer
// against the rule as the tests state it.
#include "links.hpp"
#include "rule.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

// The first byte sets the room for the link name (1 to 256 bytes); the
// rest, up to the first NUL as in a directory entry, is the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size)
{
	if (size == 0)
		return 0;
	std::size_t room = std::size_t{data[0]} + 1;
	std::string_view name(reinterpret_cast<const char *>(data + 1),
	                      size - 1);
	name = name.substr(0, name.find('\0'));

	// Exact sizes on the heap, so that the sanitizer sees any access
	// past the name or the buffer.
	auto copy = std::make_unique<char[]>(name.size() + 1);
	std::memcpy(copy.get(), name.data(), name.size());
	copy[name.size()] = '\0';
	auto buf = std::make_unique<char[]>(room);

	bool made = link_name(copy.get(), buf.get(), room);
	std::optional<std::string_view> want = expected_link(name, room);
	if (made != want.has_value() || (made && *want != buf.get()))
		std::abort();
	return 0;
}
