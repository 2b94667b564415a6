#!/usr/bin/env python3
"""Compiles every unit of the native build's compile_commands.json for another platform.

Each unit keeps its own definitions and project include folders; third-party headers come
from the folder given with --include (headers of Debian's -dev packages, which are the same
on every platform) instead of /usr/include, so that the target's own C and C++ libraries are
the only system headers seen. Qt's header folders are kept as they are.

Usage: units.py COMPILE_COMMANDS TARGET_NAME --include DIR --objects DIR -- COMPILER [FLAGS...]
Objects go to the objects folder, named by the unit's path (for linking afterwards). Prints
each failing unit with the compiler's output, and a summary line.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def unit_flags(command, include_dir):
    args = shlex.split(command)
    flags = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-isystem", "-I") and i + 1 < len(args):
            path = args[i + 1]
            i += 2
        elif a.startswith("-isystem") or a.startswith("-I"):
            path = a[8:] if a.startswith("-isystem") else a[2:]
            i += 1
        elif a.startswith("-D"):
            flags.append(a)
            i += 1
            continue
        else:
            i += 1
            continue
        if "/qt6" in path:
            flags += ["-isystem", path]
        elif path.startswith("/usr/"):
            continue  # third-party headers come from include_dir
        else:
            flags += ["-I", path]
    return flags + ["-isystem", include_dir]


def main():
    sep = sys.argv.index("--")
    db, name = sys.argv[1], sys.argv[2]
    include_dir = sys.argv[sys.argv.index("--include") + 1]
    objects = sys.argv[sys.argv.index("--objects") + 1]
    os.makedirs(objects, exist_ok=True)
    root = os.path.dirname(os.path.abspath(db))
    compiler = sys.argv[sep + 1:]
    skip = os.environ.get("SKIP_UNITS", "").split()
    entries = [e for e in json.load(open(db))
               if not any(s in e["file"] for s in skip)]

    def compile_one(entry):
        name = os.path.relpath(entry["file"], os.path.dirname(root)).replace("/", "_").replace("..", "")
        obj = os.path.join(objects, name + ".o")
        cmd = compiler + unit_flags(entry["command"], include_dir) + ["-c", "-o", obj, entry["file"]]
        result = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], result.returncode, result.stdout + result.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for file, code, output in pool.map(compile_one, entries):
            if code != 0:
                failed += 1
                print(f"{name}: {file} FAILED\n{output}")
    print(f"{name}: {len(entries) - failed} units compile, {failed} fail")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
