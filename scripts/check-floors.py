#!/usr/bin/env python3
"""Checks that every folder of the library includes only folders on lower floors, and that no header
includes itself through others."""
import pathlib
import re
import sys

FLOORS = {
    "Platform": 1,
    "Categories": 2,
    "Strand": 3, "Logging": 3, "Formatters": 3, "TaskRunning": 3,
    "System": 4,
    "CVActions": 5,
    "Admin": 6, "Web": 6, "Monitoring": 6,
}
INCLUDE = re.compile(r'#\s*include\s*[<"](CorvaneFoundation/)?(([A-Za-z]+)/[A-Za-z0-9_/]+\.h)[>"]')

root = pathlib.Path(__file__).resolve().parent.parent
faults = []
includes = {}  # header -> the library's headers it includes
for base in ("include/CorvaneFoundation", "src"):
    for path in (root / base).rglob("*"):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root / base).parts[0]
        if folder not in FLOORS:
            continue
        included = set()
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.search(line)
            if not match or match.group(3) not in FLOORS:
                continue
            included.add(root / ("include/CorvaneFoundation" if match.group(1) else "src") / match.group(2))
            target = match.group(3)
            if target != folder and FLOORS[target] >= FLOORS[folder]:
                faults.append(f"{path.relative_to(root)}:{number}: {folder} (floor {FLOORS[folder]}) "
                              f"includes {target} (floor {FLOORS[target]})")
        if path.suffix == ".h":
            includes[path] = included

# A circle of headers: each header on it is reached again from what it includes.
state = {}  # header -> "open" while its includes are walked, "done" after
for start in includes:
    if start in state:
        continue
    state[start] = "open"
    trail = [(start, iter(sorted(includes[start])))]
    while trail:
        header, pending = trail[-1]
        target = next(pending, None)
        if target is None:
            state[header] = "done"
            trail.pop()
        elif state.get(target) == "open":
            circle = [h for h, _ in trail][[h for h, _ in trail].index(target):] + [target]
            faults.append("headers include each other: " + " -> ".join(str(h.relative_to(root)) for h in circle))
        elif target in includes and target not in state:
            state[target] = "open"
            trail.append((target, iter(sorted(includes[target]))))

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
