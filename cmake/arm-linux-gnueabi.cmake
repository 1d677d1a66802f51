# SPDX-License-Identifier: ISC
# 32-bit ARM with soft float, ARMv5 on (Debian's armel,
# g++-arm-linux-gnueabi), tested under qemu-arm (qemu-user).
set(triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
