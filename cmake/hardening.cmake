# SPDX-License-Identifier: ISC
# The hardening Debian builds its packages with, for whoever builds without
# choosing it: stack protector, stack-clash and control-flow protection,
# fortified C functions, read-only relocations bound at start.  Where the
# builder's own flags (CXXFLAGS and LDFLAGS, or the CMAKE_*_FLAGS it set)
# decide one of these, for or against, that choice stands and nothing of
# that kind is added; a flag is added only where this compiler and linker
# take it.  SOLINKS_HARDENING=OFF adds none.
option(SOLINKS_HARDENING "Add the hardening that the builder's flags leave open" ON)
if(NOT SOLINKS_HARDENING)
	return()
endif()
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
set(builder_compile "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
set(builder_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")

# Adds the compile flag unless the builder's flags match decided; the
# check compiles with the build type's flags and without a warning.
function(harden flag decided)
	string(MAKE_C_IDENTIFIER "SOLINKS_TAKES${flag}" takes)
	if(builder_compile MATCHES "${decided}")
		return()
	endif()
	set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${config}} ${flag} -Werror")
	check_cxx_source_compiles("#include <string.h>
		int main(int, char **argv) { return (int)strlen(argv[0]); }" ${takes})
	if(${takes})
		add_compile_options(${flag})
	endif()
endfunction()

function(harden_link flag decided)
	string(MAKE_C_IDENTIFIER "SOLINKS_TAKES${flag}" takes)
	if(NOT builder_link MATCHES "${decided}")
		check_linker_flag(CXX ${flag} ${takes})
		if(${takes})
			add_link_options(${flag})
		endif()
	endif()
endfunction()

harden(-fstack-protector-strong "-f(no-)?stack-protector")
harden(-fstack-clash-protection "-f(no-)?stack-clash-protection")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i.86|AMD64)$")
	harden(-fcf-protection "-f(no-)?cf-protection")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
	harden(-mbranch-protection=standard "-mbranch-protection")
endif()
# Fortified functions need an optimizing build, and trip the sanitizers'
# interceptors.  A compiler that sets a level of its own has chosen too:
# then the check fails on the redefinition.
if(NOT SOLINKS_SANITIZE AND NOT SOLINKS_FUZZ)
	harden(-D_FORTIFY_SOURCE=2 "_FORTIFY_SOURCE")
endif()
harden_link(-Wl,-z,relro "-z,?(no)?relro")
harden_link(-Wl,-z,now "-z,?(now|lazy)")
