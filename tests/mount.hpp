// SPDX-License-Identifier: ISC
// File systems made for a test and taken away again after it.
#ifndef SOLINKS_TESTS_MOUNT_HPP
#define SOLINKS_TESTS_MOUNT_HPP

#include "harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Why this machine cannot mount a file system of this type; "" if it can.
// The reasons: not root, the kernel lacks the type, or the tool that makes
// one (mkfs, such as "mkfs.xfs") or a loop device is missing.
std::string unavailable(const std::string &type, const char *mkfs = nullptr);

// Skips the test, with the reason, where unavailable(...) gives one.
#define REQUIRE(...)                                                           \
	if (std::string why = unavailable(__VA_ARGS__); !why.empty())          \
	GTEST_SKIP() << why

// Makes an image file of the given size (as truncate(1) takes it) and runs
// the command mkfs on it; returns what failed, or "".
std::string make_image(const std::string &path, const std::string &size,
                       const std::string &mkfs);

// A mount made by "mount ARGS DIR", undone when the object goes, also when
// the test has failed.
class Mount {
public:
	Mount(const std::string &args, const std::string &dir);
	~Mount();
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;

	std::string error; // what mount said when it failed; "" when mounted

private:
	std::string dir_;
};

// ext4 without the filetype feature, whose directory stream types no
// entry.
constexpr const char *untyped_ext4 = "mkfs.ext4 -q -F -O ^filetype";

// A test that mounts file systems in a directory of its own; they are
// unmounted again, the last mounted first, when it ends.
struct Mounts : ::testing::Test {
	TempDir work; // images and mount points
	std::string mnt = work / "mnt";
	std::vector<std::unique_ptr<Mount>> mounts;

	Mounts();
	~Mounts() override;

	void mount(const std::string &args, const std::string &dir);
	// Makes a file system on an image and mounts it at mnt.
	void mount_image(const std::string &type, const std::string &size,
	                 const std::string &mkfs);
};

#endif
