# SPDX-License-Identifier: ISC
# shellcheck shell=sh
# A script's mounts in a mount namespace of its own, where they meet no
# other's and go with it, also where the script fails; sourced at the top
# of each script of sh that mounts, as root:
#   . "$(dirname "$0")/namespace.sh"
# The script, where it is not yet in a namespace of its own, is run again
# by sh in one, with its arguments.  unshare keeps the process, and so
# its id, which tells the script run again from a script that it starts
# (a process of another id): each that mounts has a namespace of its own.
# The one way for the release and for CI, which may read the release
# (the release reads nothing of CI's).
if [ "${SOLINKS_OWN_MOUNTS:-}" != $$ ]; then
	SOLINKS_OWN_MOUNTS=$$ exec unshare --mount --propagation private sh "$0" "$@"
fi
unset SOLINKS_OWN_MOUNTS
