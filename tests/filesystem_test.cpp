// SPDX-License-Identifier: ISC
#include "harness.hpp"
#include "mount.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The same library directory on every file system that libraries are kept
// on, with -m and -r run in it and the directory checked after each.
namespace {

// -m adds exactly the links the directory lacks; -r then takes every link
// away and nothing else.
void make_then_remove(const std::string &dir, const char *fs)
{
	Picture before = picture(dir);
	expect_quiet_success(run(dir, {"-m"}));
	Picture made = picture(dir);
	EXPECT_EQ(unexplained(before, made), "");
	EXPECT_EQ(missing_links(before, made), std::vector<std::string>{});
	ASSERT_GT(made.size(), before.size());

	expect_quiet_success(run(dir, {"-r"}));
	EXPECT_EQ(picture(dir), without_links(made));
	report("%s: -m made %zu links, -r left no link", fs,
	       made.size() - before.size());
}

// A directory no one may change: both operations leave it as it is.
void leave_alone(const std::string &dir, const char *fs)
{
	Picture before = picture(dir);
	ASSERT_NE(access(dir.c_str(), W_OK), 0) << "not read-only";
	expect_quiet_success(run(dir, {"-m"}));
	expect_quiet_success(run(dir, {"-r"}));
	EXPECT_EQ(picture(dir), before);
	report("%s: -m and -r changed nothing", fs);
}

struct FileSystem : Mounts {};

TEST_F(FileSystem, Tmpfs)
{
	REQUIRE("tmpfs");
	ASSERT_NO_FATAL_FAILURE(mount("-t tmpfs -o size=16m solinks", mnt));
	fill_library_dir(Dir(mnt));
	make_then_remove(mnt, "tmpfs");
}

// The file systems libraries are most often kept on, each made on an image.
struct Image {
	const char *type;
	const char *size; // sparse: it takes only what is written
	const char *mkfs;
	const char *options;
};

struct OnImage : FileSystem, ::testing::WithParamInterface<Image> {};

TEST_P(OnImage, MakeThenRemove)
{
	const Image &fs = GetParam();
	REQUIRE(fs.type, fs.mkfs);
	ASSERT_NO_FATAL_FAILURE(mount_image(
	    fs.type, fs.size, std::string(fs.mkfs) + " " + fs.options));
	fill_library_dir(Dir(mnt));
	make_then_remove(mnt, fs.type);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, OnImage,
    ::testing::Values(Image{"ext4", "32M", "mkfs.ext4", "-q -F"},
                      Image{"xfs", "300M", "mkfs.xfs", "-q -f"},
                      Image{"btrfs", "256M", "mkfs.btrfs", "-q -f"}),
    [](const auto &info) { return info.param.type; });

// Without the filetype feature, ext4 types no entry in the directory
// stream: every entry then needs the status query before -r may remove it.
TEST_F(FileSystem, Ext4WithoutTypesInTheDirectoryStream)
{
	REQUIRE("ext4", "mkfs.ext4");
	ASSERT_NO_FATAL_FAILURE(mount_image("ext4", "32M", untyped_ext4));
	fill_library_dir(Dir(mnt));
	for (const StreamEntry &e : stream_order(mnt))
		ASSERT_EQ(e.type, DT_UNKNOWN) << e.name << " is typed";
	make_then_remove(mnt, "ext4 without filetype");
}

// The fixture, links and all, lies in the lower layer; whatever -m and -r
// do happens in the upper one.
TEST_F(FileSystem, OverlayWithTheLibrariesInTheLowerLayer)
{
	REQUIRE("overlay");
	REQUIRE("tmpfs");
	ASSERT_NO_FATAL_FAILURE(mount("-t tmpfs -o size=16m solinks", mnt));
	Dir layers(mnt);
	for (const char *d : {"lower", "upper", "work", "merged"})
		layers.dir(d);
	fill_library_dir(Dir(layers / "lower"));
	Picture lower = picture(layers / "lower");
	ASSERT_NO_FATAL_FAILURE(mount(
	    "-t overlay -o lowerdir=" + layers / "lower" + ",upperdir=" +
	        layers / "upper" + ",workdir=" + layers / "work" + " overlay",
	    layers / "merged"));

	make_then_remove(layers / "merged", "overlay");
	EXPECT_EQ(picture(layers / "lower"), lower);
}

TEST_F(FileSystem, Ext4RemountedReadOnly)
{
	REQUIRE("ext4", "mkfs.ext4");
	ASSERT_NO_FATAL_FAILURE(mount_image("ext4", "32M", "mkfs.ext4 -q -F"));
	fill_library_dir(Dir(mnt));
	ASSERT_EQ(shell("mount -o remount,ro '" + mnt + "'"), 0);
	leave_alone(mnt, "ext4 read-only");
}

TEST_F(FileSystem, Squashfs)
{
	REQUIRE("squashfs", "mksquashfs");
	work.dir("src");
	fill_library_dir(Dir(work / "src"));
	std::string image = work / "image";
	std::string out;
	ASSERT_EQ(shell("mksquashfs '" + work / "src" + "' '" + image +
	                    "' -quiet -no-progress",
	                &out),
	          0)
	    << out;
	ASSERT_NO_FATAL_FAILURE(
	    mount("-t squashfs -o loop '" + image + "'", mnt));
	leave_alone(mnt, "squashfs");
}

// With no inode left, no link can be made, but links can still go.
TEST_F(FileSystem, Ext4WithNoFreeInode)
{
	REQUIRE("ext4", "mkfs.ext4");
	ASSERT_NO_FATAL_FAILURE(
	    mount_image("ext4", "32M", "mkfs.ext4 -q -F -N 64"));
	Dir dir(mnt);
	fill_library_dir(dir);
	dir.dir("filler");
	for (int i = 0;; i++) {
		std::string name = dir / ("filler/" + std::to_string(i));
		int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
		if (fd < 0) {
			ASSERT_EQ(errno, ENOSPC) << name;
			break;
		}
		close(fd);
	}
	struct statvfs vfs;
	ASSERT_EQ(statvfs(mnt.c_str(), &vfs), 0);
	ASSERT_EQ(vfs.f_ffree, 0u);

	Picture before = picture(mnt);
	expect_quiet_success(run(mnt, {"-m"}));
	EXPECT_EQ(picture(mnt), before);
	expect_quiet_success(run(mnt, {"-r"}));
	EXPECT_EQ(picture(mnt), without_links(before));
	report("ext4 with no free inode: -m made nothing, "
	       "-r removed the links");
}

} // namespace
