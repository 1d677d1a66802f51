#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Time solinks against the tools a user would pick instead, and against a
C program that makes only the system calls the job needs.

Every figure is the wall time of a whole process, from its start to its
end, with the directory already set up; runs of the tools being compared
alternate (A B C A B C ...), so that a busy moment of the machine falls on
all of them alike.  Nothing here passes or fails on time: it prints
figures.  But every run must leave the directory as the job demands, or
the benchmark stops, shows what is wrong and prints no figure: a tool that
skips work is not fast.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass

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


def listing(path):
    """What a directory holds, as the jobs change it: each entry's type and,
    for a link, its content."""
    with os.scandir(path) as entries:
        return {e.name: ("link", os.readlink(e.path)) if e.is_symlink()
                else ("dir", "") if e.is_dir(follow_symlinks=False)
                else ("file", "") for e in entries}


def link_name(name):
    """The name of the link for name: up to the first dot behind its first
    ".so."; None where there is none."""
    so = name.find(".so.")
    dot = name.find(".", so + 4) if so >= 0 else -1
    return name[:dot] if dot >= 0 else None


def made(before):
    """What making links leaves in a directory that held before (whose
    names lead to no link name twice)."""
    after = dict(before)
    for name in before:
        link = link_name(name)
        if link is not None and link not in after:
            after[link] = ("link", name)
    return after


def removed(before):
    """What removing links leaves."""
    return {k: v for k, v in before.items() if v[0] != "link"}


class WrongWork(Exception):
    """A run left the directory other than its job demands."""


def differences(expected, got, most=10):
    lines = [f"  missing: {n} ({expected[n][0]} {expected[n][1]})".rstrip()
             for n in sorted(expected.keys() - got.keys())]
    lines += [f"  extra:   {n} ({got[n][0]} {got[n][1]})".rstrip()
              for n in sorted(got.keys() - expected.keys())]
    lines += [f"  changed: {n}: {expected[n]} -> {got[n]}"
              for n in sorted(expected.keys() & got.keys())
              if expected[n] != got[n]]
    more = len(lines) - most
    return "\n".join(lines[:most] + ([f"  ... and {more} more"]
                                     if more > 0 else []))


@dataclass
class Command:
    """What one of the three programs runs for a job."""
    who: str  # "solinks", "peer" or "baseline"
    argv: list


@dataclass
class Measured:
    seconds: float
    peak_kib: int  # peak resident set


@dataclass
class Tools:
    solinks: str
    baseline: str
    python_script: list  # the interpreter and the script
    find: str
    measure: str  # starts a process and takes its time and memory

    def run(self, command, cwd, expected):
        """Runs command in cwd, which it must leave as expected lists it;
        returns what it took."""
        done = subprocess.run([self.measure] + command.argv, cwd=cwd,
                              stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(command.argv)} failed in {cwd}")
        got = listing(cwd)
        if got != expected:
            raise WrongWork(f"{' '.join(command.argv)} ({command.who}) "
                            f"did not do its job in {cwd}:\n"
                            + differences(expected, got))
        ns, kib = done.stdout.split()
        return Measured(int(ns) / 1e9, int(kib))

    def jobs(self):
        """The commands that make links and those that remove them, for
        solinks, the peer and the baseline, in this order."""
        make = [Command("solinks", [self.solinks, "-m"]),
                Command("peer", self.python_script),
                Command("baseline", [self.baseline, "-m"])]
        remove = [Command("solinks", [self.solinks, "-r"]),
                  Command("peer", [self.find, ".", "-maxdepth", "1",
                                   "-type", "l", "-delete"]),
                  Command("baseline", [self.baseline, "-r"])]
        return make, remove


class Row:
    """One job, timed for solinks, a peer and the baseline."""

    def __init__(self, job, peer_name):
        self.job, self.peer_name = job, peer_name
        self.times = {"solinks": [], "peer": [], "baseline": []}

    def add(self, who, seconds):
        self.times[who].append(seconds)

    def ratio(self, other):
        """The median of the per-round ratios of solinks to other."""
        t = self.times
        return statistics.median(a / b for a, b in zip(t["solinks"], t[other]))

    def cells(self):
        ms = {k: statistics.median(v) * 1e3 for k, v in self.times.items()}
        return [self.job, f"{ms['solinks']:.2f}", self.peer_name,
                f"{ms['peer']:.2f}", f"{self.ratio('peer'):.2f}",
                f"{ms['baseline']:.2f}", f"{self.ratio('baseline'):.2f}"]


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
    """The rows of the comparison table for a directory of n entries."""
    make, remove = tools.jobs()
    fresh = Row("make links, none there yet", "python script")
    again = Row("make links, all there already", "python script")
    after = Row("remove links right after making them", "find -delete")

    lib = os.path.join(base, f"lib-{n}")
    populate(lib, n)
    plain = listing(lib)
    linked = made(plain)
    for rep in range(reps):
        # Making then removing leaves the directory as it was, so each
        # pair of runs needs no setup.
        for k in turns(rep):
            fresh.add(make[k].who, tools.run(make[k], lib, linked).seconds)
            again.add(make[k].who, tools.run(make[k], lib, linked).seconds)
            after.add(remove[k].who,
                      tools.run(remove[k], lib, plain).seconds)
    shutil.rmtree(lib)
    rows = [fresh, again, after]

    for share in (0.1, 0.4):
        row = Row(f"remove links, {share:.0%} of entries", "find -delete")
        path = os.path.join(base, f"links-{n}-{share}")
        links = populate(path, n, share)
        left = removed(listing(path))
        for rep in range(reps):
            for k in turns(rep):
                row.add(remove[k].who,
                        tools.run(remove[k], path, left).seconds)
                relink(path, links)
        shutil.rmtree(path)
        rows.append(row)

    return rows


def print_compared(n, reps, rows):
    print(f"N = {n} entries, {reps} runs of each tool, median times in ms:\n")
    table(["job", "solinks", "peer", "peer's", "solinks/peer",
           "baseline", "solinks/baseline"], [r.cells() for r in rows])


def scaling(tools, base, sizes, reps):
    """Time per entry of the three programs as the directory grows, and the
    peak memory of solinks.  Returns the table's rows and
    {n: {(job, who): ns per entry}}."""
    make, remove = tools.jobs()
    rows, per_entry = [], {}
    for n in sizes:
        path = os.path.join(base, f"scale-{n}")
        populate(path, n)
        plain = listing(path)
        leaves = {"make": made(plain), "remove": plain}
        times = {(job, c.who): [] for job in ("make", "remove")
                 for c in make}
        rss = 0
        for rep in range(reps):
            for k in turns(rep):
                for job, command in (("make", make[k]),
                                     ("remove", remove[k])):
                    took = tools.run(command, path, leaves[job])
                    times[job, command.who].append(took.seconds)
                    if command.who == "solinks":
                        rss = max(rss, took.peak_kib)
        shutil.rmtree(path)
        per_entry[n] = {key: statistics.median(v) / n * 1e9
                        for key, v in times.items()}
        rows.append([n] + [f"{per_entry[n][key]:.0f}" for key in
                           [("make", "solinks"), ("make", "baseline"),
                            ("make", "peer"), ("remove", "solinks"),
                            ("remove", "baseline"), ("remove", "peer")]]
                    + [rss])
    return rows, per_entry


def print_scaling(reps, rows):
    print(f"Time per entry in ns as the directory grows, median of {reps} "
          "runs (making links where none exist, then removing them):\n")
    table(["N", "make: solinks", "baseline", "python script",
           "remove: solinks", "baseline", "find -delete",
           "solinks peak RSS KiB"], rows)


def charts(folder, rows, per_entry):
    """Writes the figures as two SVG charts into folder: time per entry
    against N, and the ratios of the rows of the big directory."""
    try:
        import matplotlib
        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("No charts: they need matplotlib (Debian package "
              "python3-matplotlib).")
        return
    # The same figures give the same file.
    plt.rcParams["svg.hashsalt"] = "solinks"
    names = {"solinks": "solinks", "baseline": "C baseline"}
    sizes = sorted(per_entry)

    fig, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
    for ax, job, peer in zip(axes, ("make", "remove"),
                             ("python script", "find -delete")):
        for who in ("solinks", "baseline", "peer"):
            ax.plot(sizes, [per_entry[n][job, who] for n in sizes],
                    marker="o", label=names.get(who, peer))
        ax.set_xscale("log")
        ax.set_ylim(bottom=0)
        ax.set_title(f"{job} links")
        ax.set_xlabel("entries in the directory")
        ax.grid(True, alpha=0.3)
        ax.legend()
    axes[0].set_ylabel("ns per entry (median)")
    save(fig, os.path.join(folder, "bench-scaling.svg"))

    fig, ax = plt.subplots(figsize=(9, 4))
    at = range(len(rows))
    ax.barh([y + 0.2 for y in at], [r.ratio("peer") for r in rows], 0.4,
            label="solinks / peer")
    ax.barh([y - 0.2 for y in at], [r.ratio("baseline") for r in rows], 0.4,
            label="solinks / C baseline")
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_yticks(list(at), [f"{r.job}\n(peer: {r.peer_name})" for r in rows])
    ax.invert_yaxis()
    ax.set_xlabel("time of solinks divided by the other's (median of rounds)")
    # Above the plot, where no bar can be.
    ax.legend(loc="lower center", bbox_to_anchor=(0.5, 1.0), ncol=2,
              frameon=False)
    save(fig, os.path.join(folder, "bench-ratios.svg"))


def save(fig, path):
    fig.tight_layout()
    fig.savefig(path, format="svg", metadata={"Date": None})
    print(f"Chart written to {path}")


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
    p.add_argument("--charts", default=".",
                   help="folder for the SVG charts (the current one)")
    p.add_argument("--quick", action="store_true",
                   help="tiny sizes and few runs: checks the harness only")
    a = p.parse_args()
    if a.quick:
        a.n, a.reps, a.small, a.sizes = 300, 2, 20, "100,1000"

    tools = Tools(solinks=os.path.abspath(a.solinks),
                  baseline=os.path.abspath(os.path.join(a.bin, "baseline")),
                  python_script=[sys.executable,
                                 os.path.join(HERE, "make_links.py")],
                  find=shutil.which("find"),
                  measure=os.path.abspath(os.path.join(a.bin, "measure")))
    base = tempfile.mkdtemp(prefix="solinks-bench-", dir=a.dir)
    # Every run is checked before any figure is printed.
    try:
        small = compare(tools, base, a.small, a.reps * 5)
        rows = compare(tools, base, a.n, a.reps)
        scaled, per_entry = scaling(tools, base,
                                    [int(s) for s in a.sizes.split(",")],
                                    max(3, a.reps // 3))
    except WrongWork as wrong:
        sys.exit(f"{wrong}\nNo figures: a tool that does not do the job "
                 "is not timed.")
    finally:
        shutil.rmtree(base)
    print_compared(a.small, a.reps * 5, small)
    print_compared(a.n, a.reps, rows)
    print_scaling(max(3, a.reps // 3), scaled)
    charts(a.charts, rows, per_entry)


if __name__ == "__main__":
    main()
