# SPDX-License-Identifier: ISC
# Run by cpack after it packed: the .deb takes the modes of its members
# (debian-binary, control.tar.gz, data.tar.gz) from the files cpack wrote,
# and so from the umask.  Each gets the mode every package has, 100644,
# written over the mode field of its ar header, which holds 8 bytes at 40
# into the 60-byte header; nothing else changes.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	if(NOT deb MATCHES "\\.deb$")
		continue()
	endif()
	file(SIZE ${deb} end)
	set(header 8) # after "!<arch>\n"
	while(header LESS end)
		file(READ ${deb} size OFFSET ${header} LIMIT 60)
		string(SUBSTRING "${size}" 48 10 size)
		string(STRIP "${size}" size)
		math(EXPR mode "${header} + 40")
		execute_process(
			COMMAND sh -c "printf '100644  ' | dd of=\"$0\" bs=1 seek=$1 conv=notrunc status=none"
				${deb} ${mode}
			COMMAND_ERROR_IS_FATAL ANY)
		# Members start at even offsets.
		math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
	endwhile()
endforeach()
