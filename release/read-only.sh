#!/bin/sh
# SPDX-License-Identifier: ISC
# A command of the release's proof of its tarball, with the unpacked tree
# read-only for root too, whom its modes do not stop:
#   read-only.sh TREE COMMAND...
# on a read-only bind mount of the tree's own, in a mount namespace that
# goes with the command (release/dist.sh).
set -eu
. "$(dirname "$0")/namespace.sh"
mount --bind -o ro "$1" "$1"
shift
exec "$@"
