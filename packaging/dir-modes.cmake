# SPDX-License-Identifier: ISC
# Run by cpack between the install into its staging folder and the
# packing: the directories it made there follow the umask, so each gets
# the mode every package has, 0755.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true
	"${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(dir IN LISTS dirs)
	if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
		file(CHMOD "${dir}" DIRECTORY_PERMISSIONS
			OWNER_READ OWNER_WRITE OWNER_EXECUTE
			GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
	endif()
endforeach()
