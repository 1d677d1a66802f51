# SPDX-License-Identifier: ISC
# The .rpm, built by cpack from what the install puts in place:
# "cmake --build --preset package", CMake's package target, or cpack in
# the build folder, in a clone or in the release tarball alike.  Its words
# are upstream's own: the summary of project(), the description that opens
# the README, the changelog of NEWS.

# The summary, capitalized as rpm wants it.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${first}${rest}")

# The description: the README's first paragraph, without its Markdown.
file(READ README.md readme)
string(REGEX MATCH "\n\n([^\n]+\n)+" paragraph "${readme}")
string(STRIP "${paragraph}" paragraph)
string(REPLACE "`" "" CPACK_RPM_PACKAGE_DESCRIPTION "${paragraph}")

# The changelog: each NEWS entry under an rpm heading, "* Wed Dec 16 2026
# NAME - VERSION-RELEASE", its text as it stands.
set(CPACK_PACKAGE_VENDOR "The solinks authors")
set(CPACK_RPM_PACKAGE_RELEASE 1)
file(STRINGS NEWS lines)
set(changelog "")
set(weekdays Thu Fri Sat Sun Mon Tue Wed)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS lines)
	if(line MATCHES "${news_entry}")
		civil_days(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} days)
		math(EXPR weekday "${days} % 7")
		math(EXPR month "${CMAKE_MATCH_3} - 1")
		list(GET weekdays ${weekday} weekday)
		list(GET months ${month} month)
		if(changelog)
			string(APPEND changelog "\n")
		endif()
		string(APPEND changelog "* ${weekday} ${month} ${CMAKE_MATCH_4} "
			"${CMAKE_MATCH_2} ${CPACK_PACKAGE_VENDOR} - "
			"${CMAKE_MATCH_1}-${CPACK_RPM_PACKAGE_RELEASE}\n")
	elseif(changelog AND line MATCHES "^[- ] ")
		string(APPEND changelog "${line}\n")
	endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog "${changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)

set(CPACK_GENERATOR RPM)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_PACKAGE_NAME solinks)
set(CPACK_STRIP_FILES ON)
set(CPACK_RPM_PACKAGE_LICENSE ISC)
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The package owns its own files and nothing that other packages share.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
	/usr/share/man /usr/share/man/man1)

# Packages built from the same source are the same bit for bit, whatever
# the machine, folder, time, zone, locale, umask or host name: every time
# in them is the builder's SOURCE_DATE_EPOCH or, without one, the day of
# the newest NEWS entry, as cpack runs; and no mode comes from the umask.
# rpmbuild leaves the files as the install made them.
configure_file(packaging/reproducible.cmake.in reproducible.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/reproducible.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/dir-modes.cmake)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define packager ${CPACK_PACKAGE_VENDOR}
%define __os_install_post %{nil}")
include(CPack)
