# SPDX-License-Identifier: ISC
# 64-bit ARM (g++-aarch64-linux-gnu), tested under qemu-aarch64 (qemu-user).
set(triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
