#!/usr/bin/env python3
"""Writes cmake/unity-groups.txt, the compile groups: sources of one target that compile as one
translation unit, one unit a line ("<target> <source> ...", paths from the repository root; a
line of one source compiles alone).

The candidates come from a build folder of the default configuration, configured and built:
its unity-candidates.txt (written by the configure step: per target the sources kept out of its
unity batches, or every source of a target that is not batched) and compile_commands.json (the
compile command of each target). In the order of the candidates, each source joins the first
group of its target with fewer than --size sources that still compiles with the source included
last (a syntax check, -fsyntax-only), or opens a new group. Each group is then compiled in full
(-c, the target's command); a group that fails keeps the sources that compile in full with those
before them, and the others are grouped again the same way. Lines of targets that the build
does not have are kept.

  cmake/find-unity-groups.py [-j 4] [--size 12] [build]    rewrites cmake/unity-groups.txt
  cmake/find-unity-groups.py --check [build]               fails when the file and the build's
                                                           candidates differ (test UnityGroups.Current)
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GROUPS_FILE = os.path.join(ROOT, "cmake", "unity-groups.txt")
HEADER = """\
# Compile groups (cmake/BuildCost.cmake): "<target> <source> ...", the sources of one target that
# compile as one translation unit, paths from the repository root; a line of one source compiles
# alone. Written by cmake/find-unity-groups.py; the test UnityGroups.Current fails when the
# file no longer lists the candidates of the build.
"""


def read_candidates(build):
    """Target -> its candidate sources, in the build's order."""
    candidates = collections.OrderedDict()
    with open(os.path.join(build, "unity-candidates.txt")) as f:
        for line in f:
            target, source = line.split()
            candidates.setdefault(target, []).append(source)
    return candidates


def read_groups():
    """Target -> its groups (lists of sources), in the file's order."""
    groups = collections.OrderedDict()
    if os.path.exists(GROUPS_FILE):
        with open(GROUPS_FILE) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    target, *sources = line.split()
                    groups.setdefault(target, []).append(sources)
    return groups


def target_commands(build):
    """Target -> (directory, compiler arguments without the source, output and dependency file)."""
    commands = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        args = entry.get("arguments") or shlex.split(entry["command"])
        output = args[args.index("-o") + 1] if "-o" in args else ""
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
        if not m or m.group(1) in commands or "cmake_pch" in entry["file"]:
            continue
        launcher = [i for i, a in enumerate(args) if os.path.basename(a) == "ccache"]
        if launcher:
            args = args[launcher[-1] + 1:]
        flags, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in ("-o", "-MT", "-MF"):
                skip = True
            elif a not in ("-c", "-MD") and os.path.abspath(os.path.join(entry["directory"], a)) != entry["file"]:
                flags.append(a)
        commands[m.group(1)] = (entry["directory"], flags)
    return commands


def compiles(command, sources, full):
    directory, flags = command
    with tempfile.NamedTemporaryFile("w", suffix=".cxx", delete=False) as f:
        for s in sources:
            f.write('#include "%s"\n' % os.path.join(ROOT, s))
        unit = f.name
    try:
        mode = ["-c", unit, "-o", os.devnull] if full else ["-fsyntax-only", unit]
        r = subprocess.run(["nice"] + flags + mode, cwd=directory, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return r.returncode == 0
    finally:
        os.unlink(unit)


def find_groups(pool, command, sources, size):
    groups = []
    for s in sources:
        open_groups = [g for g in groups if len(g) < size]
        trials = [pool.submit(compiles, command, g + [s], False) for g in open_groups]
        for g, trial in zip(open_groups, trials):
            if trial.result():
                g.append(s)
                break
        else:
            groups.append([s])
    checks = [pool.submit(compiles, command, g, True) if len(g) > 1 else None for g in groups]
    confirmed, rest = [], []
    for g, check in zip(groups, checks):
        if check is None or check.result():
            confirmed.append(g)
            continue
        kept = [g[0]]
        for s in g[1:]:
            if pool.submit(compiles, command, kept + [s], True).result():
                kept.append(s)
            else:
                rest.append(s)
        confirmed.append(kept)
    return confirmed + (find_groups(pool, command, rest, size) if rest else [])


def check(build):
    candidates = read_candidates(build)
    groups = read_groups()
    problems = []
    for target, sources in candidates.items():
        listed = [s for g in groups.get(target, []) for s in g]
        for s in sources:
            if s not in listed:
                problems.append("  %s %s: a candidate that no line lists" % (target, s))
        for s, n in collections.Counter(listed).items():
            if s not in sources:
                problems.append("  %s %s: listed, but no candidate (gone, batched or with options of its own)" % (target, s))
            elif n > 1:
                problems.append("  %s %s: listed %d times" % (target, s, n))
    if problems:
        print("cmake/unity-groups.txt does not match the candidates of %s:\n%s\nRun "
              "cmake/find-unity-groups.py in a built folder of the default configuration and commit the "
              "file." % (os.path.join(build, "unity-candidates.txt"), "\n".join(problems)))
        return 1
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("-j", type=int, default=4)
    p.add_argument("--size", type=int, default=12)
    p.add_argument("--check", action="store_true")
    p.add_argument("build", nargs="?", default="build")
    a = p.parse_args()
    if a.check:
        return check(a.build)
    candidates = read_candidates(a.build)
    commands = target_commands(a.build)
    kept = read_groups()
    groups = collections.OrderedDict()
    # The targets are grouped side by side; the compiler runs at most -j at a time.
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool, \
            concurrent.futures.ThreadPoolExecutor(len(candidates) or 1) as targets:
        found = {t: targets.submit(find_groups, pool, commands[t], s, a.size) for t, s in candidates.items()}
        for target, sources in candidates.items():
            groups[target] = found[target].result()
            print("%s: %d sources in %d units" % (target, len(sources), len(groups[target])), file=sys.stderr)
    groups.update((t, g) for t, g in kept.items() if t not in candidates)
    with open(GROUPS_FILE, "w") as f:
        f.write(HEADER)
        for target, target_groups in groups.items():
            for g in target_groups:
                f.write(" ".join([target] + g) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
