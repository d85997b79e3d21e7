#!/usr/bin/env python3
"""The code's layers as its includes draw them.

- The sound and its performance (engine, sequencer, parameters, performance, analysis) and the one
  reading of outside text (text) include no JUCE:
  their tests, benchmarks and the sanitizer builds link them alone.
- Between the folders of the plug-in side (plugin, window, browser, presets, tools) the includes run
  one way. The one loop allowed is the processor creating its editor (createEditor).

Usage: check_includes.py SOURCE_ROOT   (exit status 1 and a list of faults when a rule is broken)
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
juce_free = {"engine", "sequencer", "parameters", "performance", "analysis", "text"}
allowed_back_edges = {("source/plugin/PluginProcessor.cpp", "window/ZendlEditor.h")}
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def folder_of(path):
    parts = path.relative_to(root).parts
    return parts[1] if parts[0] == "source" else parts[0]


faults = []
edges = {}
files = [f for d in ("source", "tools") for f in (root / d).rglob("*") if f.suffix in (".h", ".cpp")]
for f in files:
    here = folder_of(f)
    for target in include.findall(f.read_text(errors="replace")):
        if here in juce_free and target.startswith("juce"):
            faults.append(f"{f.relative_to(root)} includes {target}: {here}/ has no JUCE")
        if "/" in target:
            there = target.split("/")[0]
        elif (f.parent / target).exists():
            there = here
        else:
            continue
        if here in juce_free and there not in juce_free and (root / "source" / there).is_dir():
            faults.append(f"{f.relative_to(root)} includes {target}: {here}/ reaches the plug-in side")
        if there != here and (str(f.relative_to(root)), target) not in allowed_back_edges:
            edges.setdefault(here, {}).setdefault(there, []).append(f"{f.relative_to(root)} -> {target}")


def reaches(start, goal, seen):
    for nxt in edges.get(start, {}):
        if nxt == goal:
            return True
        if nxt not in seen:
            seen.add(nxt)
            if reaches(nxt, goal, seen):
                return True
    return False


for a, targets in sorted(edges.items()):
    for b, where in sorted(targets.items()):
        if reaches(b, a, {b}):
            faults.append(f"loop: {a}/ includes {b}/ ({where[0]}), and {b}/ leads back to {a}/")

for fault in faults:
    print(fault)
print(f"{len(files)} files; " + ("layers hold" if not faults else f"{len(faults)} faults"))
sys.exit(1 if faults else 0)
