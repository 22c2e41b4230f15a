#!/usr/bin/env python3
"""Finds groups of sources that compile together as one translation unit.

For the sources given (paths relative to the repository, each compiled on its own in the build
folder's compile_commands.json), adds each in turn to the first group it compiles with (syntax
check of a file that includes the group's sources in order), or opens a new group. Prints the
groups as the nuvela_unity_groups() lines of cmake/BuildCost.cmake take them.

  cmake/find-unity-groups.py [-j 4] [--size 8] build tests/a/ATest.cpp tests/a/BTest.cpp ...
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import tempfile

LAUNCHER_END = "ccache "


def flags_of(entry, root):
    cmd = entry["command"]
    if LAUNCHER_END in cmd:
        cmd = cmd.split(LAUNCHER_END, 1)[1]
    args = shlex.split(cmd)
    out = []
    skip = 0
    for a in args:
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-MT", "-MF"):
            skip = 1
            continue
        if a in ("-c", "-MD") or a == entry["file"]:
            continue
        out.append(a)
    return out


def compiles(flags, directory, sources, root):
    with tempfile.NamedTemporaryFile("w", suffix=".cxx", delete=False) as f:
        for s in sources:
            f.write('#include "%s"\n' % os.path.join(root, s))
        name = f.name
    try:
        r = subprocess.run(["nice"] + flags + ["-fsyntax-only", name], cwd=directory,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0
    finally:
        os.unlink(name)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("-j", type=int, default=4)
    p.add_argument("--size", type=int, default=8)
    p.add_argument("build")
    p.add_argument("sources", nargs="+")
    a = p.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    entries = {os.path.relpath(e["file"], root): e
               for e in json.load(open(os.path.join(a.build, "compile_commands.json")))}
    groups = []
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for s in a.sources:
            e = entries[s]
            flags = flags_of(e, root)
            open_groups = [g for g in groups if len(g) < a.size]
            futures = [pool.submit(compiles, flags, e["directory"], g + [s], root) for g in open_groups]
            for g, fut in zip(open_groups, futures):
                if fut.result():
                    g.append(s)
                    break
            else:
                groups.append([s])
    for g in groups:
        print(" ".join(g))


if __name__ == "__main__":
    main()
