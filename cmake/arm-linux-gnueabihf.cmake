# SPDX-License-Identifier: ISC
# 32-bit ARM with hardware floating point, Debian's armhf
# (g++-arm-linux-gnueabihf), tested under qemu-arm (qemu-user).
set(triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
