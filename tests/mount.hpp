// SPDX-License-Identifier: ISC
// File systems made for a test and taken away again after it.
#ifndef SOLINKS_TESTS_MOUNT_HPP
#define SOLINKS_TESTS_MOUNT_HPP

#include "dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A file system made on a sparse image, which takes only what is written.
struct Image {
	const char *type;
	const char *size; // as truncate(1) takes it
	const char *mkfs; // the command, options and all
};

class Mount;

// A test that mounts file systems in a directory of its own.  They are
// unmounted again, the last mounted first, when it ends, also when it has
// failed.
//
// Each step asks the machine for what it needs by trying it, and skips the
// test, with the reason, where the machine refuses.  Where this user may not
// mount a tmpfs or an overlay, the test runs again as root of a user and
// mount namespace of its own, where the kernel lets anyone mount them, and
// that run's result is the test's; its mounts go with the namespace.  Run
// the steps through MOUNT(), which ends the test after a skip, a failure or
// such a second run.
struct Mounts : ::testing::Test {
	TempDir work; // images and mount points
	std::string mnt = work / "mnt";
	bool ran_in_namespace = false;

	Mounts();
	~Mounts() override;

	// A tmpfs of 16 MiB, with further mount options ("nr_inodes=64").
	void tmpfs(const std::string &dir, const std::string &options = "");
	// The image's file system, mounted at mnt through a loop device.
	void image(const Image &fs);
	// ext4 on a 32 MiB image at mnt, made with the given mkfs options.
	void ext4(const std::string &options = "");
	// An overlay at merged of the layer lower and a writable upper layer
	// made in the directory upper, with the overlay's options.
	void overlay(const std::string &lower, const std::string &upper,
	             const std::string &merged,
	             const std::string &options = "");
	// A squashfs image of the directory src, mounted at mnt.
	void squashfs(const std::string &src);
	// The tests' own FUSE file system at dir, serving what the file
	// description describes and logging each request to the file log.
	void fixturefs(const std::string &description, const std::string &log,
	               const std::string &dir);
	void fixturefs(const std::string &description, const std::string &log)
	{
		fixturefs(description, log, mnt);
	}
	// The file system mounted at dir, mounted read-only again.
	void remount_read_only(const std::string &dir);
	// Unmounts the file system mounted last.
	void unmount_last();

private:
	bool skipped(const std::string &why);
	// Whether the tool is missing; then the test skips.
	bool lacks(const std::string &tool);
	void mount(const std::string &source, const std::string &dir,
	           const std::string &type, const std::string &options);
	void mount_image(const std::string &path, const char *type,
	                 unsigned long flags);

	std::vector<std::unique_ptr<Mount>> mounts_;
};

// ext4's mkfs options without the filetype feature: the directory stream
// then types no entry.
constexpr const char *ext4_without_filetype = "-O ^filetype";

// Runs a step of Mounts; ends the test where it failed, skipped or ran
// elsewhere.
#define MOUNT(step)                                                            \
	do {                                                                   \
		ASSERT_NO_FATAL_FAILURE(step);                                 \
		if (IsSkipped() || ran_in_namespace)                           \
			return;                                                \
	} while (0)

#endif
