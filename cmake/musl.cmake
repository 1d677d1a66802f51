# SPDX-License-Identifier: ISC
# The program against musl, as Debian's musl-tools has it: static and
# position-independent, for a root file system without a shared C library.
# Only the program: the tests stay with the compiler's own C library and
# run this program as they run any build of it.  The program includes C
# headers alone, so that no header of the C++ library, which is configured
# for glibc, stands between it and musl; and it is linked as C, without the
# C++ library.
#
# musl-gcc.specs gives gcc musl's headers, start files and library; the
# specs made here add the static, position-independent link (rcrt1.o),
# which it lacks.
enable_language(C)
string(REGEX REPLACE "-gnu.*$" "-musl" musl_triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
find_file(MUSL_SPECS musl-gcc.specs
	PATHS /usr/lib/${musl_triplet} /usr/lib/musl/lib /usr/local/musl/lib
	NO_DEFAULT_PATH)
if(NOT MUSL_SPECS)
	message(FATAL_ERROR "SOLINKS_MUSL needs musl-gcc.specs: apt-get install musl-tools")
endif()
cmake_path(GET MUSL_SPECS PARENT_PATH musl_lib)
file(STRINGS ${MUSL_SPECS} musl_loader REGEX "-dynamic-linker ")
string(REGEX REPLACE ".*-dynamic-linker ([^ ]+).*" "\\1" musl_loader "${musl_loader}")
configure_file(cmake/musl-static-pie.specs.in musl-static-pie.specs @ONLY)

set(specs -specs=${CMAKE_CURRENT_BINARY_DIR}/musl-static-pie.specs)
target_sources(solinks PRIVATE src/links.cpp)
target_compile_options(solinks PRIVATE ${specs})
target_link_options(solinks PRIVATE ${specs} -static-pie)
set_target_properties(solinks PROPERTIES LINKER_LANGUAGE C)
