# SPDX-License-Identifier: ISC
# The .deb and the .rpm, built by cpack from what the install puts in
# place: "cmake --build --preset package", CMake's package target, or cpack
# in the build folder.
set(CPACK_GENERATOR DEB RPM)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_PACKAGE_NAME solinks)
set(CPACK_PACKAGE_CONTACT "solinks maintainers <maintainers@solinks.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
	"make or remove the version links of a directory of shared libraries")
set(CPACK_PACKAGE_DESCRIPTION
	"Run inside a directory of versioned shared libraries, solinks -m gives
every libexample.so.1.2.3 a relative link libexample.so.1, and solinks -r
removes every symbolic link of the directory.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_VENDOR "The solinks authors")
set(CPACK_RPM_PACKAGE_SUMMARY
	"Make or remove the version links of a directory of shared libraries")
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
# from the umask.  rpmbuild leaves the files as the install made them, so
# that both packages hold the same.
configure_file(packaging/reproducible.cmake.in reproducible.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/reproducible.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/dir-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb-modes.cmake)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define packager ${CPACK_PACKAGE_CONTACT}
%define __os_install_post %{nil}")
include(CPack)
