# SPDX-License-Identifier: ISC
# 32-bit x86, Debian's i386 (g++-i686-linux-gnu), tested under qemu-i386
# (qemu-user): a 64-bit kernel may run no i386 program natively.
set(triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(qemu qemu-i386)
# qemu-i386 7.2 hangs in the child of a dynamic program's fork().
set(SOLINKS_STATIC_TESTS ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
