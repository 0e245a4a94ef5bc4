#!/usr/bin/env bash
# Names every function of the product code whose cyclomatic complexity (pmccabe's modified
# count, a switch counted once) is above the bound, and fails when there is one. The parsers of
# browse/ and net/ follow state machines written down elsewhere and are left out.
# Usage: scripts/check_complexity.sh [bound]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
bound=${1:-20}
mapfile -t files < <(find base log engine app cli -name '*.cpp' -o -name '*.h' | sort)
# pmccabe's complaints about braces it cannot place go to stderr; its counts go on.
over=$(pmccabe "${files[@]}" 2>/dev/null | awk -v bound="$bound" '$1 > bound')
if [ -n "$over" ]; then
  echo "Functions above a complexity of $bound (complexity, statements, first line, lines, where):"
  echo "$over"
  exit 1
fi
echo "${#files[@]} files, no function above a complexity of $bound"
