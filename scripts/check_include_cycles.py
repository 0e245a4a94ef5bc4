#!/usr/bin/env python3
"""Finds include cycles between the units of the product code.

A unit is a header with its source (engine/retrieval/body_receive.h and .cpp are one unit). A
cycle is a set of units each of which includes, through the others, itself again: such units
cannot be understood, tested or moved one without the others. Prints every cycle and exits with
status 1 when there is one; with --rooms, also prints which folder includes which.

Usage: scripts/check_include_cycles.py [--rooms] [source folder]
"""
import os
import re
import sys

PRODUCT_FOLDERS = ["base", "log", "net", "browse", "engine", "serve", "app", "cli"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units_of(root):
    units = {}
    for folder in PRODUCT_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    path = os.path.relpath(os.path.join(directory, name), root)
                    units.setdefault(os.path.splitext(path)[0], []).append(path)
    return units


def include_graph(root, units):
    graph = {unit: set() for unit in units}
    for unit, paths in units.items():
        for path in paths:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for included in INCLUDE.findall(source.read()):
                    target = os.path.splitext(included)[0]
                    if target in units and target != unit:
                        graph[unit].add(target)
    return graph


def cycles_of(graph):
    """The strongly connected components of more than one unit (Tarjan, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def folder_of(unit):
    parts = unit.split("/")
    return "/".join(parts[:2]) if parts[0] == "engine" else parts[0]


def main(arguments):
    show_rooms = "--rooms" in arguments
    rest = [a for a in arguments if a != "--rooms"]
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    units = units_of(root)
    graph = include_graph(root, units)
    if show_rooms:
        rooms = {}
        for unit, targets in graph.items():
            for target in targets:
                if folder_of(unit) != folder_of(target):
                    rooms.setdefault(folder_of(unit), set()).add(folder_of(target))
        for room in sorted(rooms):
            print(room, "->", " ".join(sorted(rooms[room])))
    cycles = cycles_of(graph)
    for cycle in cycles:
        print("include cycle:", " -> ".join(cycle))
    print(f"{len(units)} units, {len(cycles)} include cycles")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
