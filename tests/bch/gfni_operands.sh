#!/bin/sh
# The GFNI root search of a clang build: VGF2P8AFFINEQB must take its matrices
# from registers, never as a broadcast memory operand, whose displacement
# clang's assembler before LLVM 20 writes wrong. Checks the built library, so
# it holds at every optimisation level and on processors without GFNI.
set -eu
lib=$1
dis=$(mktemp)
trap 'rm -f "$dis"' EXIT
objdump -d --no-show-raw-insn "$lib" >"$dis"
count=$(grep -c 'vgf2p8affineqb' "$dis" || true)
if [ "$count" -eq 0 ]; then
    echo "no VGF2P8AFFINEQB in $lib: the GFNI root search is not built"
    exit 1
fi
if grep -E 'vgf2p8affine(inv)?qb.*\{1to' "$dis"; then
    echo "broadcast memory operands above: their displacement is assembled wrong"
    exit 1
fi
echo "$count VGF2P8AFFINEQB, all with register operands"
