# SPDX-License-Identifier: ISC
# What each test needs of the machine, as CTest labels, so that a tier runs
# alone (ctest -L fuse) or is left out (ctest -LE mount).  ctest reads this
# once the tests are listed.  A test that lacks what it needs skips, and
# says why; a test that needs nothing has no label.
#   mount     mounts file systems: as root, in a user namespace of its own
#             (tmpfs, overlay), or through fusermount3 (FUSE)
#   loop      loop devices and the kernel's disk file systems on them
#   fuse      /dev/fuse, and fusermount3 where the user is not root
#   strace    traces the program with fault injection
#   emulated  every test of a cross build, run under qemu-user
set(untyped "^Faults\\.EveryCallOnADirectoryWithoutTypes$")
set(needs
	mount  "^FileSystem|^Fuse/|${untyped}"
	loop   "^FileSystem/OnImage\\.|^FileSystem\\.(Ext4|Xfs|Squashfs)"
	fuse   "^Fuse/|${untyped}"
	strace "^SystemCalls\\.|^Faults\\.")
foreach(test IN LISTS solinks_tests_TESTS)
	set(labels "")
	set(rules "${needs}")
	while(rules)
		list(POP_FRONT rules label pattern)
		if(test MATCHES "${pattern}")
			list(APPEND labels ${label})
		endif()
	endwhile()
	if(cross_build)
		list(APPEND labels emulated)
	endif()
	if(labels)
		set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
	endif()
endforeach()
