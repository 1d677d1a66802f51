// SPDX-License-Identifier: ISC
#include "child.hpp"
#include "mount.hpp"
#include "picture.hpp"
#include "report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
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
	EXPECT_EQ(made_wrong(before, made), "");
	ASSERT_GT(made.size(), before.size());

	expect_quiet_success(run(dir, {"-r"}));
	EXPECT_EQ(diff(without_links(made), picture(dir)), "");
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
	EXPECT_EQ(diff(before, picture(dir)), "");
	report("%s: -m and -r changed nothing", fs);
}

// Every entry of dir has an inode number above 2^32, where a 32-bit
// program without 64-bit file interfaces stops reading; returns the lowest.
std::uint64_t expect_wide_inodes(const std::string &dir)
{
	Picture pic = picture(dir);
	std::uint64_t lowest = UINT64_MAX;
	for (const auto &[path, e] : pic)
		lowest = std::min(lowest, e.ino);
	EXPECT_GT(lowest, UINT32_MAX);
	EXPECT_FALSE(pic.empty());
	return lowest;
}

struct FileSystem : Mounts {};

TEST_F(FileSystem, Tmpfs)
{
	MOUNT(tmpfs(mnt));
	fill_library_dir(Dir(mnt));
	make_then_remove(mnt, "tmpfs");
}

// The file systems libraries are most often kept on.
struct OnImage : FileSystem, ::testing::WithParamInterface<Image> {};

TEST_P(OnImage, MakeThenRemove)
{
	MOUNT(image(GetParam()));
	fill_library_dir(Dir(mnt));
	make_then_remove(mnt, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, OnImage,
    ::testing::Values(Image{"ext4", "32M", "mkfs.ext4 -q -F"},
                      Image{"xfs", "300M", "mkfs.xfs -q -f"},
                      Image{"btrfs", "256M", "mkfs.btrfs -q -f"}),
    [](const auto &info) { return info.param.type; });

// Without the filetype feature, ext4 types no entry in the directory
// stream: every entry then needs the status query before -r may remove it.
TEST_F(FileSystem, Ext4WithoutTypesInTheDirectoryStream)
{
	MOUNT(ext4(ext4_without_filetype));
	fill_library_dir(Dir(mnt));
	ASSERT_EQ(typed_entries(mnt), "");
	make_then_remove(mnt, "ext4 without filetype");
}

// The fixture, links and all, lies in the lower layer; whatever -m and -r
// do happens in the upper one.
TEST_F(FileSystem, OverlayWithTheLibrariesInTheLowerLayer)
{
	MOUNT(tmpfs(mnt));
	Dir layers(mnt);
	layers.dir("lower");
	layers.dir("merged");
	fill_library_dir(Dir(layers / "lower"));
	Picture lower = picture(layers / "lower");
	MOUNT(overlay(layers / "lower", mnt, layers / "merged"));

	make_then_remove(layers / "merged", "overlay");
	EXPECT_EQ(diff(lower, picture(layers / "lower")), "");
}

// xfs numbers an inode after its allocation group, and a file system of
// more than a TiB has groups whose numbers need more than 32 bits.  New
// directories go to the groups in turn; files go where their directory is.
TEST_F(FileSystem, XfsWithInodeNumbersAbove32Bits)
{
	MOUNT(image({"xfs", "8T", "mkfs.xfs -q -f -K -l size=64m"}));
	std::string dir;
	struct stat st;
	for (int i = 0; i < 64 && dir.empty(); i++) {
		std::string d = mnt + "/group" + std::to_string(i);
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
		ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
		if (st.st_ino > UINT32_MAX)
			dir = d;
	}
	ASSERT_NE(dir, "") << "no directory got an inode number above 2^32";
	fill_library_dir(Dir(dir));
	std::uint64_t lowest = expect_wide_inodes(dir);
	make_then_remove(dir, "xfs of 8 TiB");
	report("xfs of 8 TiB: inode numbers from %llu (directory %llu)",
	       static_cast<unsigned long long>(lowest),
	       static_cast<unsigned long long>(st.st_ino));
}

// With xino, overlayfs puts the number of the layer an inode comes from in
// the high bits of its inode number: the entries of a lower layer on
// another file system than the upper one get numbers above 2^32.
TEST_F(FileSystem, OverlayWithInodeNumbersAbove32Bits)
{
	MOUNT(tmpfs(mnt));
	work.dir("upper");
	MOUNT(tmpfs(work / "upper"));
	Dir(mnt).dir("lower");
	Dir(mnt).dir("merged");
	fill_library_dir(Dir(mnt + "/lower"));
	MOUNT(overlay(mnt + "/lower", work / "upper", mnt + "/merged",
	              "xino=on"));
	std::uint64_t lowest = expect_wide_inodes(mnt + "/merged");
	make_then_remove(mnt + "/merged", "overlay with xino");
	report("overlay with xino: inode numbers from %llu",
	       static_cast<unsigned long long>(lowest));
}

// A read-only file system, as a kernel that serves it from nothing but
// memory and as a disk file system, and one that is read-only by design.
TEST_F(FileSystem, TmpfsRemountedReadOnly)
{
	MOUNT(tmpfs(mnt));
	fill_library_dir(Dir(mnt));
	MOUNT(remount_read_only(mnt));
	leave_alone(mnt, "tmpfs read-only");
}

TEST_F(FileSystem, Ext4RemountedReadOnly)
{
	MOUNT(ext4());
	fill_library_dir(Dir(mnt));
	MOUNT(remount_read_only(mnt));
	leave_alone(mnt, "ext4 read-only");
}

TEST_F(FileSystem, Squashfs)
{
	work.dir("src");
	fill_library_dir(Dir(work / "src"));
	MOUNT(squashfs(work / "src"));
	leave_alone(mnt, "squashfs");
}

// With no inode left, no link can be made, but links can still go.
void fill_up_then_run(const std::string &mnt, const char *fs)
{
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
	EXPECT_EQ(diff(before, picture(mnt)), "");
	expect_quiet_success(run(mnt, {"-r"}));
	EXPECT_EQ(diff(without_links(before), picture(mnt)), "");
	report("%s with no free inode: -m made nothing, -r removed the links",
	       fs);
}

TEST_F(FileSystem, TmpfsWithNoFreeInode)
{
	MOUNT(tmpfs(mnt, "nr_inodes=64"));
	fill_up_then_run(mnt, "tmpfs");
}

TEST_F(FileSystem, Ext4WithNoFreeInode)
{
	MOUNT(ext4("-N 64"));
	fill_up_then_run(mnt, "ext4");
}

} // namespace
