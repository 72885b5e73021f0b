#!/usr/bin/env python3
"""Checks that every folder of the library includes only folders on lower floors."""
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
INCLUDE = re.compile(r'#\s*include\s*[<"](?:CorvaneFoundation/)?([A-Za-z]+)/')

root = pathlib.Path(__file__).resolve().parent.parent
faults = []
for base in ("include/CorvaneFoundation", "src"):
    for path in (root / base).rglob("*"):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root / base).parts[0]
        if folder not in FLOORS:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.search(line)
            if not match or match.group(1) not in FLOORS:
                continue
            target = match.group(1)
            if target != folder and FLOORS[target] >= FLOORS[folder]:
                faults.append(f"{path.relative_to(root)}:{number}: {folder} (floor {FLOORS[folder]}) "
                              f"includes {target} (floor {FLOORS[target]})")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
