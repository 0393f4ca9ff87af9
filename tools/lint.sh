#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the product, test and
# benchmark sources of a configured build (its compile_commands.json; generated
# files are left out). Every finding is an error. Prints each file's findings,
# the time taken, and "lint: N passed, N failed" (files).
# Usage: tools/lint.sh [build dir] [file...]; QIRANO_LINT_JOBS sets the
# parallel runs (default: the processor count).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || exit 2
shift $(($# > 0 ? 1 : 0))
jobs=${QIRANO_LINT_JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || {
    echo "lint: clang-tidy is not installed (tools/install-deps.sh installs it)"
    exit 2
}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build has no compile_commands.json; configure it first"
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources our own build compiles, from the compile database: product code,
# tests and benchmarks, not the build tree's generated files. (The fuzzers'
# harnesses are built only in their own tree.)
dirs='app|cli|emulator|player|tools|tests|bench'
if [ $# -gt 0 ]; then
    for f in "$@"; do realpath "$f"; done >"$work/files"
else
    python3 - "$build/compile_commands.json" "$root" "$dirs" >"$work/files" <<'EOF'
import json, re, sys
db, root, dirs = sys.argv[1:4]
keep = re.compile("^" + re.escape(root) + "/(" + dirs + ")/")
files = {e["file"] if e["file"].startswith("/") else e["directory"] + "/" + e["file"]
         for e in json.load(open(db))}
print("\n".join(sorted(f for f in files if keep.match(f))))
EOF
fi
count=$(wc -l <"$work/files")

# One clang-tidy per file; its output goes to a log named after the file, and
# a file with findings is listed in "failed".
export tidy build work root dirs
one() {
    local log
    log="$work/$(echo "$1" | tr / _).log"
    if ! "$tidy" -p "$build" --quiet --header-filter="^$root/($dirs)/" "$1" >"$log" 2>&1; then
        echo "$1" >>"$work/failed"
    fi
}
export -f one
start=$(date +%s)
xargs -a "$work/files" -P "$jobs" -I{} bash -c 'one "$@"' _ {}
seconds=$(($(date +%s) - start))

failed=0
if [ -f "$work/failed" ]; then
    failed=$(sort -u "$work/failed" | wc -l)
    sort -u "$work/failed" | while read -r f; do
        echo "--- ${f#"$root"/}"
        # Only the findings: clang-tidy's counts of suppressed warnings are noise.
        grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
            -e '^Use -header-filter=' -e '^[0-9]* warnings\? treated as errors$' \
            "$work/$(echo "$f" | tr / _).log"
    done
fi
echo "lint: $count files in ${seconds}s with $jobs jobs"
echo "lint: $((count - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
