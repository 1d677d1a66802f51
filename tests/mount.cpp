// SPDX-License-Identifier: ISC
#include "mount.hpp"
#include "child.hpp"
#include "shell.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set in the second run of a test, in its own user namespace.
constexpr const char *in_namespace = "SOLINKS_TESTS_IN_NAMESPACE";

// What runs the system's tools (mkfs, losetup), which a user's PATH may
// leave out.
std::string with_system_tools(const std::string &command)
{
	return "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command;
}

// Makes an image file of the given size and a file system on it; returns
// what failed, or "".
std::string make_image(const std::string &path, const Image &fs)
{
	std::string out;
	std::string cmd = std::string("truncate -s ") + fs.size + " '" + path +
	                  "' && " + fs.mkfs + " '" + path + "'";
	return shell(with_system_tools(cmd), &out) == 0 ? "" : cmd + ": " + out;
}

bool is_mount_point(const std::string &dir)
{
	struct stat st, parent;
	// A FUSE mount whose daemon is gone answers ENOTCONN.
	if (stat(dir.c_str(), &st) != 0)
		return errno == ENOTCONN;
	return stat((dir + "/..").c_str(), &parent) == 0 &&
	       st.st_dev != parent.st_dev;
}

// The text between GoogleTest's "Skipped" line and its summary line.
std::string skip_reason(const std::string &output)
{
	std::size_t from = output.find(": Skipped\n");
	std::size_t to = output.find("[  SKIPPED ]");
	if (from == std::string::npos || to == std::string::npos || to < from)
		return output;
	std::string why = output.substr(from + 10, to - from - 10);
	while (!why.empty() && why.back() == '\n')
		why.pop_back();
	return why;
}

// This test, run again by its own program in a new user and mount
// namespace.
Finished run_again_in_namespace(const std::string &dir)
{
	const auto *test =
	    ::testing::UnitTest::GetInstance()->current_test_info();
	char exe[4096];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	exe[n < 0 ? 0 : n] = '\0';

	std::vector<std::string> words = {"unshare", "--map-root-user",
	                                  "--mount", "env",
	                                  std::string(in_namespace) + "=1"};
	auto emulator = emulator_words();
	words.insert(words.end(), emulator.begin(), emulator.end());
	words.insert(words.end(),
	             {exe, std::string("--gtest_filter=") +
	                       test->test_suite_name() + "." + test->name()});
	return Child::command(words, dir).finish();
}

} // namespace

// A mount, undone when the object goes: unmounted, its loop device
// detached, its FUSE daemon ended.
class Mount {
public:
	explicit Mount(std::string dir, std::string loop = "")
	    : dir_(std::move(dir)), loop_(std::move(loop))
	{
	}
	Mount(std::unique_ptr<Child> daemon, std::string dir)
	    : dir_(std::move(dir)), daemon_(std::move(daemon))
	{
	}
	~Mount()
	{
		// A FUSE daemon unmounts its file system as it ends, the way
		// it mounted it: itself, or through fusermount3.
		if (daemon_) {
			daemon_->signal(SIGTERM);
			daemon_->finish();
		}
		if (is_mount_point(dir_) && umount2(dir_.c_str(), 0) != 0 &&
		    umount2(dir_.c_str(), MNT_DETACH) != 0)
			shell("fusermount3 -u -z '" + dir_ + "'");
		if (is_mount_point(dir_))
			ADD_FAILURE() << dir_ << " is still mounted";
		if (!loop_.empty())
			shell(with_system_tools("losetup -d '" + loop_ + "'"));
	}
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;

private:
	std::string dir_;
	std::string loop_;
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

bool Mounts::skipped(const std::string &why)
{
	// GTEST_SKIP() returns from where it stands: here, a void lambda.
	[&] { GTEST_SKIP() << why; }();
	return true;
}

bool Mounts::lacks(const std::string &tool)
{
	return shell(with_system_tools("command -v " + tool)) != 0 &&
	       skipped(tool + " is not installed");
}

// Mounts a file system that the kernel serves from nothing but memory or
// other directories, where a user namespace may mount it too.
void Mounts::mount(const std::string &source, const std::string &dir,
                   const std::string &type, const std::string &options)
{
	if (::mount(source.c_str(), dir.c_str(), type.c_str(), 0,
	            options.c_str()) == 0) {
		mounts_.push_back(std::make_unique<Mount>(dir));
		return;
	}
	int err = errno;
	std::string refused =
	    "mounting " + type + " is refused here (" + strerror(err) + ")";
	if (err == ENODEV) {
		skipped("the kernel has no " + type);
		return;
	}
	ASSERT_TRUE(err == EPERM || err == EACCES)
	    << "mount -t " << type << " -o " << options << " " << source << " "
	    << dir << ": " << strerror(err);
	if (getenv(in_namespace) != nullptr) {
		skipped(refused + ", also to root of a user namespace");
		return;
	}

	Finished again = run_again_in_namespace(work.path());
	if (again.output.find("[ RUN      ]") == std::string::npos) {
		skipped(refused + ", and a user namespace is refused too: " +
		        again.output);
		return;
	}
	if (again.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
		skipped(skip_reason(again.output));
		return;
	}
	ran_in_namespace = true;
	std::fputs(again.output.c_str(), stdout);
	EXPECT_EQ(again.status, 0)
	    << "the test failed in a user namespace of its own, as above";
}

void Mounts::tmpfs(const std::string &dir, const std::string &options)
{
	mount("solinks", dir, "tmpfs",
	      "size=16m" + (options.empty() ? "" : "," + options));
}

void Mounts::image(const Image &fs)
{
	std::string mkfs(fs.mkfs);
	if (lacks(mkfs.substr(0, mkfs.find(' '))))
		return;
	std::string path = work / "image";
	ASSERT_EQ(make_image(path, fs), "");
	mount_image(path, fs.type, 0);
}

// Mounts the file system of the image at path through a loop device.
void Mounts::mount_image(const std::string &path, const char *type,
                         unsigned long flags)
{
	std::string loop;
	if (shell(with_system_tools("losetup --find --show '" + path + "'"),
	          &loop) != 0 &&
	    skipped("no loop device can be set up here: " + loop))
		return;
	loop.resize(loop.find('\n') == std::string::npos ? loop.size()
	                                                 : loop.find('\n'));
	mounts_.push_back(std::make_unique<Mount>(mnt, loop));
	if (::mount(loop.c_str(), mnt.c_str(), type, flags, nullptr) == 0)
		return;
	int err = errno;
	if (err == ENODEV)
		skipped(std::string("the kernel has no ") + type);
	else if (err == EPERM || err == EACCES)
		skipped(std::string("mounting ") + type + " is refused here (" +
		        strerror(err) + ")");
	else
		FAIL() << "mount " << loop << " (" << type
		       << "): " << strerror(err);
}

void Mounts::ext4(const std::string &options)
{
	std::string mkfs = "mkfs.ext4 -q -F " + options;
	image({"ext4", "32M", mkfs.c_str()});
}

void Mounts::overlay(const std::string &lower, const std::string &upper,
                     const std::string &merged, const std::string &options)
{
	Dir u(upper);
	u.dir("upper");
	u.dir("work");
	mount("overlay", merged, "overlay",
	      "lowerdir=" + lower + ",upperdir=" + u / "upper" + ",workdir=" +
	          u / "work" + (options.empty() ? "" : "," + options));
}

void Mounts::squashfs(const std::string &src)
{
	if (lacks("mksquashfs"))
		return;
	std::string path = work / "image";
	std::string out;
	ASSERT_EQ(shell(with_system_tools("mksquashfs '" + src + "' '" + path +
	                                  "' -quiet -no-progress"),
	                &out),
	          0)
	    << out;
	mount_image(path, "squashfs", MS_RDONLY);
}

void Mounts::fixturefs(const std::string &description, const std::string &log,
                       const std::string &dir)
{
	if (*SOLINKS_FIXTUREFS == '\0' &&
	    skipped("the tests' FUSE file system is not built: it needs "
	            "libfuse3-dev and pkg-config"))
		return;
	// libfuse mounts through /dev/fuse where this process may, and
	// through the setuid fusermount3 where it may not, as for a user.
	// fusermount3 unmounts for a user only what /etc/mtab lists, and a
	// bare root may have none: the mount would outlive the test.
	if (geteuid() != 0 && access("/etc/mtab", R_OK) != 0 &&
	    skipped("fusermount3 cannot unmount without /etc/mtab, which "
	            "this machine lacks"))
		return;
	// Its standard output says when it is mounted; what libfuse and
	// fusermount3 say goes to the errors.
	Launch launch;
	launch.errors_apart = true;
	std::unique_ptr<Child> daemon(new Child(Child::command(
	    {SOLINKS_FIXTUREFS, description, log, dir}, work.path(), launch)));
	if (daemon->read_output(8) == "mounted\n") {
		mounts_.push_back(
		    std::make_unique<Mount>(std::move(daemon), dir));
		return;
	}
	// A daemon that did not say so must not go on serving unseen.
	daemon->signal(SIGTERM);
	Finished f = daemon->finish();
	// 77: libfuse could not mount it, and has said why.
	if (WIFEXITED(f.status) && WEXITSTATUS(f.status) == 77)
		skipped("the FUSE file system cannot be mounted here: " +
		        f.errors);
	else
		FAIL() << "the FUSE daemon did not mount: " << f.output
		       << f.errors;
}

void Mounts::remount_read_only(const std::string &dir)
{
	ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
	                  nullptr),
	          0)
	    << "remount " << dir << ": " << strerror(errno);
}

void Mounts::unmount_last()
{
	mounts_.pop_back();
}
