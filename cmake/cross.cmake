# SPDX-License-Identifier: ISC
# What every cross build shares: Debian's cross compiler for the triplet,
# the target's libraries from its packages, and the tests run under
# qemu-user with that C library.  A toolchain file sets triplet,
# CMAKE_SYSTEM_PROCESSOR and qemu, then includes this.
#
# A new target takes cmake/TRIPLET.cmake, like its siblings; then
# - for a program of the release (where Debian has musl for the machine,
#   musl-dev:ARCH): the checklist "A machine" of docs/releasing.md;
# - for a tested cross build: the package g++-TRIPLET in .ci/run, a
#   configure, build, test and workflow preset, each named after the
#   target, in CMakePresets.json, and the target in .ci/run's list of
#   workflows and in the README's "Other machines";
# - where the processor has control-flow protection of its own, its flag
#   beside -fcf-protection in cmake/hardening.cmake, which picks it by
#   CMAKE_SYSTEM_PROCESSOR.
# What the tests do under qemu-user, and why:
# - they run the program as "qemu -0 ARGV0 PROGRAM", so that the program
#   sees the argv[0] a test gives it (tests/child.cpp);
# - they skip the strace tests: strace would see the emulator's calls;
# - the FUSE file system of the tests is built for this machine, which the
#   kernel serves for any target;
# - SOLINKS_STATIC_TESTS links the test program statically, for an
#   emulator that cannot run a dynamic program's fork() (qemu-i386 7.2
#   hangs in the child); the program under test stays dynamic.
set(CMAKE_SYSTEM_NAME Linux)
find_program(SOLINKS_CROSS_${triplet} ${triplet}-g++)
if(NOT SOLINKS_CROSS_${triplet})
	message(FATAL_ERROR "${triplet}-g++ is missing: apt-get install g++-${triplet}")
endif()
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${triplet})
