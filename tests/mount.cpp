// SPDX-License-Identifier: ISC
#include "mount.hpp"
#include "child.hpp"
#include "shell.hpp"

#include <csignal>
#include <fstream>

#include <unistd.h>

namespace {

bool kernel_has(const std::string &type)
{
	std::ifstream in("/proc/filesystems");
	for (std::string line; std::getline(in, line);)
		if (line.substr(line.find('\t') + 1) == type)
			return true;
	return false;
}

// Makes an image file of the given size and a file system on it; returns
// what failed, or "".
std::string make_image(const std::string &path, const Image &fs)
{
	std::string out;
	std::string cmd = std::string("truncate -s ") + fs.size + " '" + path +
	                  "' && " + fs.mkfs + " '" + path + "'";
	return shell(cmd, &out) == 0 ? "" : cmd + ": " + out;
}

// Why this machine cannot mount a file system of this type; "" if it can.
// The reasons: not root, the kernel lacks the type, or the tool that makes
// one (mkfs, such as "mkfs.xfs") or the device it needs is missing.
std::string unavailable(const std::string &type, const char *mkfs)
{
	if (geteuid() != 0)
		return "mounting " + type + " needs root";
	// A type built as a module is listed once it is loaded.
	if (!kernel_has(type) &&
	    (shell("modprobe -q " + type) != 0 || !kernel_has(type)))
		return "the kernel has no " + type;
	if (type == "fuse" && access("/dev/fuse", R_OK | W_OK) != 0)
		return "no /dev/fuse here";
	if (mkfs == nullptr)
		return "";
	if (access("/dev/loop-control", F_OK) != 0)
		return "no loop devices here";
	if (shell(std::string("command -v ") + mkfs) != 0)
		return std::string(mkfs) + " is not installed";
	return "";
}

} // namespace

// A mount, undone when the object goes.
class Mount {
public:
	// Made by "mount ARGS DIR".
	Mount(const std::string &args, const std::string &dir) : dir_(dir)
	{
		std::string cmd = "mount " + args + " '" + dir + "'";
		if (shell(cmd, &error) == 0)
			error.clear();
		else
			error = cmd + ": " + error;
	}
	// Made by a FUSE daemon, which says "mounted" once it has.
	Mount(std::unique_ptr<Child> daemon, const std::string &dir)
	    : dir_(dir), daemon_(std::move(daemon))
	{
		if (daemon_->read_output(8) != "mounted\n")
			error = "the FUSE daemon did not mount: " +
			        daemon_->finish().output;
	}
	~Mount()
	{
		// A loop device made by "mount -o loop" goes with the mount,
		// and a FUSE daemon ends with its mount.
		if (error.empty() && shell("umount '" + dir_ + "'") != 0) {
			if (daemon_)
				daemon_->signal(SIGTERM);
			shell("umount -l '" + dir_ + "'");
		}
		if (daemon_)
			daemon_->finish();
	}
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;

	std::string error; // what failed; "" when mounted

private:
	std::string dir_;
	std::unique_ptr<Child> daemon_;
};

Mounts::Mounts()
{
	work.dir("mnt");
}

Mounts::~Mounts()
{
	while (!mounts_.empty())
		mounts_.pop_back();
}

bool Mounts::skipped(const std::string &type, const char *mkfs)
{
	std::string why = unavailable(type, mkfs);
	// GTEST_SKIP() returns from where it stands: here, a void lambda.
	if (!why.empty())
		[&] { GTEST_SKIP() << why; }();
	return !why.empty();
}

void Mounts::mount(const std::string &args, const std::string &dir)
{
	mounts_.push_back(std::make_unique<Mount>(args, dir));
	ASSERT_EQ(mounts_.back()->error, "");
}

void Mounts::tmpfs(const std::string &dir)
{
	if (!skipped("tmpfs"))
		mount("-t tmpfs -o size=16m solinks", dir);
}

void Mounts::image(const Image &fs)
{
	std::string mkfs(fs.mkfs);
	if (skipped(fs.type, mkfs.substr(0, mkfs.find(' ')).c_str()))
		return;
	std::string path = work / "image";
	ASSERT_EQ(make_image(path, fs), "");
	mount(std::string("-t ") + fs.type + " -o loop '" + path + "'", mnt);
}

void Mounts::ext4(const std::string &options)
{
	std::string mkfs = "mkfs.ext4 -q -F " + options;
	image({"ext4", "32M", mkfs.c_str()});
}

void Mounts::overlay(const std::string &lower, const std::string &upper,
                     const std::string &merged, const std::string &options)
{
	if (skipped("overlay"))
		return;
	Dir u(upper);
	u.dir("upper");
	u.dir("work");
	mount("-t overlay -o lowerdir=" + lower + ",upperdir=" + u / "upper" +
	          ",workdir=" + u / "work" +
	          (options.empty() ? "" : "," + options) + " overlay",
	      merged);
}

void Mounts::squashfs(const std::string &src)
{
	if (skipped("squashfs", "mksquashfs"))
		return;
	std::string path = work / "image";
	std::string out;
	ASSERT_EQ(
	    shell("mksquashfs '" + src + "' '" + path + "' -quiet -no-progress",
	          &out),
	    0)
	    << out;
	mount("-t squashfs -o loop '" + path + "'", mnt);
}

void Mounts::fixturefs(const std::string &description, const std::string &log)
{
	if (*SOLINKS_FIXTUREFS == '\0')
		GTEST_SKIP() << "the tests' FUSE file system is not built: it "
		                "needs libfuse3-dev and pkg-config";
	if (skipped("fuse"))
		return;
	std::unique_ptr<Child> daemon(new Child(Child::call(
	    [&] {
		    execl(SOLINKS_FIXTUREFS, SOLINKS_FIXTUREFS,
		          description.c_str(), log.c_str(), mnt.c_str(),
		          static_cast<char *>(nullptr));
		    return 127;
	    },
	    work.path())));
	mounts_.push_back(std::make_unique<Mount>(std::move(daemon), mnt));
	ASSERT_EQ(mounts_.back()->error, "");
}
