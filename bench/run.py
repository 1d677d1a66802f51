#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Time solinks against the tools a user would pick instead, and against a
C program that makes only the system calls the job needs.

Every figure is the wall time of a whole process, from its start to its
end, with the directory already set up; runs of the tools being compared
alternate (A B C A B C ...), so that a busy moment of the machine falls on
all of them alike.  Nothing here passes or fails: it prints figures.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def populate(path, n, link_share=0.0):
    """Fill path with n entries named as in a library directory: about 40%
    versioned libraries, then plain .so names, static libraries, other files
    and a few subdirectories.  A share of the entries can be made symbolic
    links (to a versioned library, as solinks -m would).  Returns the names
    of those links."""
    os.makedirs(path)
    n_links = int(n * link_share)
    subdirs = min(20, n // 1000 + 1)
    for i in range(n - n_links - subdirs):
        kind = i % 10
        if kind < 4:
            name = f"libpkg{i}.so.{i % 7}.{i % 13}" + (".1" if i % 3 else "")
        elif kind < 6:
            name = f"libpkg{i}.so"
        elif kind < 8:
            name = f"libpkg{i}.a"
        else:
            name = f"pkg{i}.{'pc' if kind == 8 else 'la'}"
        os.close(os.open(os.path.join(path, name), os.O_CREAT | os.O_WRONLY))
    for i in range(subdirs):
        os.mkdir(os.path.join(path, f"python3.{i}"))
    links = [f"liblink{i}.so.1" for i in range(n_links)]
    relink(path, links)
    return links


def relink(path, links):
    for name in links:
        try:
            os.symlink(name + ".2.3", os.path.join(path, name))
        except FileExistsError:
            pass


MEASURE = None


def run(argv, cwd):
    """Runs argv in cwd; returns (seconds, peak resident KiB)."""
    done = subprocess.run([MEASURE] + argv, cwd=cwd, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed in {cwd}")
    ns, kib = done.stdout.split()
    return int(ns) / 1e9, int(kib)


class Row:
    """One job, timed for solinks, a peer and the baseline."""

    def __init__(self, job, peer_name):
        self.job, self.peer_name = job, peer_name
        self.times = {"solinks": [], "peer": [], "baseline": []}

    def add(self, who, seconds):
        self.times[who].append(seconds)

    def cells(self):
        t = self.times
        ms = {k: statistics.median(v) * 1e3 for k, v in t.items()}
        vs_peer = statistics.median(a / b for a, b in zip(t["solinks"], t["peer"]))
        vs_base = statistics.median(
            a / b for a, b in zip(t["solinks"], t["baseline"]))
        return [self.job, f"{ms['solinks']:.2f}", self.peer_name,
                f"{ms['peer']:.2f}", f"{vs_peer:.2f}",
                f"{ms['baseline']:.2f}", f"{vs_base:.2f}"]


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows)
              for i in range(len(header))]
    for r in [header, ["-" * w for w in widths]] + rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths))
              + " |")
    print()


def turns(rep):
    """The order of the three programs in round rep: it rotates, so that
    none always runs first."""
    return [(i + rep) % 3 for i in range(3)]


def compare(tools, base, n, reps):
    """The comparison table for a directory of n entries."""
    ours, base_bin, py, find = tools
    make = [("solinks", [ours, "-m"]), ("peer", py), ("baseline", [base_bin, "-m"])]
    remove = [("solinks", [ours, "-r"]), ("peer", [find, ".", "-maxdepth", "1",
                                                   "-type", "l", "-delete"]),
              ("baseline", [base_bin, "-r"])]
    fresh = Row("make links, none there yet", "python script")
    again = Row("make links, all there already", "python script")
    after = Row("remove links right after making them", "find -delete")

    lib = os.path.join(base, f"lib-{n}")
    populate(lib, n)
    for rep in range(reps):
        # Making then removing leaves the directory as it was, so each
        # pair of runs needs no setup.
        for k in turns(rep):
            fresh.add(make[k][0], run(make[k][1], lib)[0])
            again.add(make[k][0], run(make[k][1], lib)[0])
            after.add(remove[k][0], run(remove[k][1], lib)[0])
    shutil.rmtree(lib)
    rows = [fresh, again, after]

    for share in (0.1, 0.4):
        row = Row(f"remove links, {share:.0%} of entries", "find -delete")
        path = os.path.join(base, f"links-{n}-{share}")
        links = populate(path, n, share)
        for rep in range(reps):
            for k in turns(rep):
                row.add(remove[k][0], run(remove[k][1], path)[0])
                relink(path, links)
        shutil.rmtree(path)
        rows.append(row)

    print(f"N = {n} entries, {reps} runs of each tool, median times in ms:\n")
    table(["job", "solinks", "peer", "peer's", "solinks/peer",
           "baseline", "solinks/baseline"], [r.cells() for r in rows])


def scaling(ours, base, sizes, reps):
    """Time per entry and peak memory of solinks as the directory grows."""
    rows = []
    for n in sizes:
        path = os.path.join(base, f"scale-{n}")
        populate(path, n)
        make, remove, rss = [], [], 0
        for _ in range(reps):
            t, m = run([ours, "-m"], path)
            make.append(t)
            u, k = run([ours, "-r"], path)
            remove.append(u)
            rss = max(rss, m, k)
        shutil.rmtree(path)
        rows.append([n, f"{statistics.median(make) / n * 1e9:.0f}",
                     f"{statistics.median(remove) / n * 1e9:.0f}", rss])
    print(f"Scaling, median of {reps} runs:\n")
    table(["N", "make ns/entry", "remove ns/entry", "peak RSS KiB"], rows)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--solinks", required=True)
    p.add_argument("--bin", required=True,
                   help="folder of the built baseline and measure programs")
    p.add_argument("-n", type=int, default=100000, help="entries (100000)")
    p.add_argument("--reps", type=int, default=11, help="runs per tool (11)")
    p.add_argument("--small", type=int, default=100,
                   help="entries of the small directory (100)")
    p.add_argument("--sizes", default="1000,10000,100000,1000000",
                   help="directory sizes of the scaling table")
    p.add_argument("--dir", default=None,
                   help="where to build the directories (a new temporary one)")
    p.add_argument("--quick", action="store_true",
                   help="tiny sizes and few runs: checks the harness only")
    a = p.parse_args()
    if a.quick:
        a.n, a.reps, a.small, a.sizes = 300, 2, 20, "100,1000"

    global MEASURE
    MEASURE = os.path.abspath(os.path.join(a.bin, "measure"))
    tools = (os.path.abspath(a.solinks),
             os.path.abspath(os.path.join(a.bin, "baseline")),
             [sys.executable, os.path.join(HERE, "make_links.py")],
             shutil.which("find"))
    base = tempfile.mkdtemp(prefix="solinks-bench-", dir=a.dir)
    try:
        compare(tools, base, a.small, a.reps * 5)
        compare(tools, base, a.n, a.reps)
        scaling(tools[0], base,
                [int(s) for s in a.sizes.split(",")], max(3, a.reps // 3))
    finally:
        shutil.rmtree(base)


if __name__ == "__main__":
    main()
