# SPDX-License-Identifier: ISC
"""What a user might write instead of solinks -m: link every versioned
library of the working directory under its first version component,
skipping names that already exist."""
import os

for entry in os.scandir("."):
    so = entry.name.find(".so.")
    if so < 0:
        continue
    dot = entry.name.find(".", so + 4)
    if dot < 0:
        continue
    try:
        os.symlink(entry.name, entry.name[:dot])
    except FileExistsError:
        pass
