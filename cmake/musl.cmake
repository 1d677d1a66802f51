# SPDX-License-Identifier: ISC
# The program against musl, as Debian's musl-tools installs it: static and
# position-independent, for a root file system without a shared C library.
# Only the program: the tests stay with the compiler's own C library and
# run this program as they run any build of it.
#
# The compiler is pointed where musl-gcc would point it: at musl's headers
# alone, which is enough because the program includes C headers alone, so
# that no header of the C++ library (configured for glibc) is missed; and
# at musl's start files and library instead of glibc's, with no C++
# library.  rcrt1.o starts a static, position-independent program.
#
# Debian installs musl for each machine under its multiarch triplet with
# -musl for -gnu (aarch64-linux-musl, arm-linux-musleabihf): looked for as
# it lies on this machine, not below a cross build's CMAKE_FIND_ROOT_PATH.
string(REPLACE "-gnu" "-musl" musl "${CMAKE_LIBRARY_ARCHITECTURE}")
find_path(MUSL_INCLUDE_DIR stdio.h NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
	PATHS /usr/include/${musl} /usr/lib/musl/include /usr/local/musl/include)
find_path(MUSL_LIB_DIR rcrt1.o NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
	PATHS /usr/lib/${musl} /usr/lib/musl/lib /usr/local/musl/lib)
if(NOT MUSL_INCLUDE_DIR OR NOT MUSL_LIB_DIR)
	# Each machine Debian has musl for, and Debian's name for it.
	set(debian_arches x86_64-linux-musl amd64 i386-linux-musl i386
		aarch64-linux-musl arm64 arm-linux-musleabihf armhf
		arm-linux-musleabi armel riscv64-linux-musl riscv64
		powerpc64le-linux-musl ppc64el s390x-linux-musl s390x
		mips64el-linux-muslabi64 mips64el)
	list(FIND debian_arches "${musl}" at)
	if(NOT CMAKE_CROSSCOMPILING)
		set(how "apt-get install musl-tools")
	elseif(at GREATER_EQUAL 0)
		math(EXPR at "${at} + 1")
		list(GET debian_arches ${at} arch)
		set(how "dpkg --add-architecture ${arch} && apt-get update && apt-get install musl-dev:${arch}")
	else()
		set(how "set MUSL_INCLUDE_DIR and MUSL_LIB_DIR to its folders")
	endif()
	message(FATAL_ERROR "SOLINKS_MUSL needs musl for ${musl}: ${how}")
endif()

# What the compiler brings of its own: stddef.h and its kind, and the
# start and end files of its runtime.
foreach(file include crtbeginS.o crtendS.o)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
		OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
	list(APPEND compiler_files ${path})
endforeach()
list(GET compiler_files 0 compiler_include)
list(GET compiler_files 1 crtbegin)
list(GET compiler_files 2 crtend)

target_sources(solinks PRIVATE src/links.cpp)
target_compile_options(solinks PRIVATE -nostdinc
	"SHELL:-isystem ${MUSL_INCLUDE_DIR}" "SHELL:-isystem ${compiler_include}")
# The start files before the objects, the end files after the libraries,
# and -static-pie after the -pie of the link line, as libraries come.
# What -static-pie asks of the linker is spelled out too: GCC's driver for
# ARM leaves it out, and would link musl's libc.so with an interpreter.
# libgcc and the C library call each other (ARM's division by zero raises
# a signal): a group, as a static link has them.
target_link_options(solinks PRIVATE -nostdlib
	${MUSL_LIB_DIR}/rcrt1.o ${MUSL_LIB_DIR}/crti.o ${crtbegin})
target_link_libraries(solinks PRIVATE -static-pie
	-Wl,-Bstatic,--no-dynamic-linker,-z,text -L${MUSL_LIB_DIR}
	-Wl,--start-group -lc -lgcc -Wl,--end-group ${crtend} ${MUSL_LIB_DIR}/crtn.o)
