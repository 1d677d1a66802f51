// SPDX-License-Identifier: ISC
// File systems made for a test and taken away again after it.
#ifndef SOLINKS_TESTS_MOUNT_HPP
#define SOLINKS_TESTS_MOUNT_HPP

#include <string>

// Why this machine cannot mount a file system of this type; "" if it can.
// The reasons: not root, the kernel lacks the type, or the tool that makes
// one (mkfs, such as "mkfs.xfs") or a loop device is missing.
std::string unavailable(const std::string &type, const char *mkfs = nullptr);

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

#endif
