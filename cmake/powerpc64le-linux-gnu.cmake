# SPDX-License-Identifier: ISC
# 64-bit POWER, little-endian, Debian's ppc64el
# (g++-powerpc64le-linux-gnu), tested under qemu-ppc64le (qemu-user).
set(triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
