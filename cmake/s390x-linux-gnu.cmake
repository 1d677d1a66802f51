# SPDX-License-Identifier: ISC
# 64-bit IBM Z, big-endian (g++-s390x-linux-gnu), tested under
# qemu-s390x (qemu-user).
set(triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
