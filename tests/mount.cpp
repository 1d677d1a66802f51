// SPDX-License-Identifier: ISC
#include "mount.hpp"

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

} // namespace

std::string unavailable(const std::string &type, const char *mkfs)
{
	if (geteuid() != 0)
		return "mounting " + type + " needs root";
	// A type built as a module is listed once it is loaded.
	if (!kernel_has(type) &&
	    (shell("modprobe -q " + type) != 0 || !kernel_has(type)))
		return "the kernel has no " + type;
	if (mkfs == nullptr)
		return "";
	if (access("/dev/loop-control", F_OK) != 0)
		return "no loop devices here";
	if (shell(std::string("command -v ") + mkfs) != 0)
		return std::string(mkfs) + " is not installed";
	return "";
}

std::string make_image(const std::string &path, const std::string &size,
                       const std::string &mkfs)
{
	std::string out;
	std::string cmd = "truncate -s " + size + " '" + path + "' && " + mkfs +
	                  " '" + path + "'";
	return shell(cmd, &out) == 0 ? "" : cmd + ": " + out;
}

Mount::Mount(const std::string &args, const std::string &dir) : dir_(dir)
{
	std::string cmd = "mount " + args + " '" + dir + "'";
	if (shell(cmd, &error) == 0)
		error.clear();
	else
		error = cmd + ": " + error;
}

Mount::~Mount()
{
	// A loop device made by "mount -o loop" goes with the mount.
	if (error.empty() && shell("umount '" + dir_ + "'") != 0)
		shell("umount -l '" + dir_ + "'");
}

Mounts::Mounts()
{
	work.dir("mnt");
}

Mounts::~Mounts()
{
	while (!mounts.empty())
		mounts.pop_back();
}

void Mounts::mount(const std::string &args, const std::string &dir)
{
	mounts.push_back(std::make_unique<Mount>(args, dir));
	ASSERT_EQ(mounts.back()->error, "");
}

void Mounts::mount_image(const std::string &type, const std::string &size,
                         const std::string &mkfs)
{
	std::string image = work / "image";
	ASSERT_EQ(make_image(image, size, mkfs), "");
	mount("-t " + type + " -o loop '" + image + "'", mnt);
}
