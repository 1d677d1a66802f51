# SPDX-License-Identifier: ISC
# The .rpm, built by cpack from what the install puts in place:
# "cmake --build --preset package", CMake's package target, or cpack in
# the build folder.  (The .deb is built from debian/ with Debian's own
# tools.)  Its description and packager are those of debian/control, its
# copyright and changelog those of debian/.

# control_field(NAME VAR): the field NAME of debian/control, its lines
# joined by newlines, a line of " ." as an empty one.
function(control_field name var)
	file(STRINGS ${PROJECT_SOURCE_DIR}/debian/control lines)
	set(value "")
	set(inside OFF)
	foreach(line IN LISTS lines)
		if(line MATCHES "^${name}: (.*)$")
			set(value "${CMAKE_MATCH_1}")
			set(inside ON)
		elseif(inside AND line MATCHES "^ \\.$")
			string(APPEND value "\n")
		elseif(inside AND line MATCHES "^ (.*)$")
			string(APPEND value "\n${CMAKE_MATCH_1}")
		else()
			set(inside OFF)
		endif()
	endforeach()
	set(${var} "${value}" PARENT_SCOPE)
endfunction()

control_field(Maintainer CPACK_PACKAGE_CONTACT)
control_field(Description description)
# The first line is the summary, which rpm wants capitalized.
string(FIND "${description}" "\n" end)
string(SUBSTRING "${description}" 0 ${end} summary)
math(EXPR end "${end} + 1")
string(SUBSTRING "${description}" ${end} -1 CPACK_PACKAGE_DESCRIPTION)
string(SUBSTRING "${summary}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${summary}" 1 -1 rest)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${first}${rest}")

set(CPACK_GENERATOR RPM)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_PACKAGE_NAME solinks)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "The solinks authors")
set(CPACK_RPM_PACKAGE_LICENSE ISC)
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The package owns its own files and nothing that other packages share.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
	/usr/share/man /usr/share/man/man1)

# Packages built from the same source are the same bit for bit, whatever
# the machine, folder, time, zone, locale, umask or host name: every time
# in them is the builder's SOURCE_DATE_EPOCH or, without one, the date of
# the last changelog entry, worked out when cpack runs; and no mode comes
# from the umask.  rpmbuild leaves the files as the install made them.
configure_file(packaging/reproducible.cmake.in reproducible.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/reproducible.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/dir-modes.cmake)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define packager ${CPACK_PACKAGE_CONTACT}
%define __os_install_post %{nil}")
include(CPack)
