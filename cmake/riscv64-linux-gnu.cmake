# SPDX-License-Identifier: ISC
# 64-bit RISC-V (g++-riscv64-linux-gnu), tested under qemu-riscv64
# (qemu-user).
set(triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
