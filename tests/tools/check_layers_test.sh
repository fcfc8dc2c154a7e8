#!/usr/bin/env bash
# The layer checker on a small tree: a clean one passes; an include that
# climbs, one between two folders of one rank and a cycle of platform parts
# are each named, and the check fails.
set -euo pipefail
checker="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mk() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "$2" > "$tree/$1"; }
mk records/src/a.cpp '#include "xbase/table.h"'
mk filing/src/b.cpp '#include "records/a.h"'
mk platform/fs/src/c.cpp '#include "platform/system/clock.h"'
"$checker" --root "$tree" || { echo "a clean tree was refused"; exit 1; }

mk records/src/up.cpp '#include "filing/filing.h"'
mk provisioning/src/side.cpp '#include "recognition/batch.h"'
mk platform/system/src/back.cpp '#include "platform/fs/names.h"'
out=$("$checker" --root "$tree" 2>&1) && { echo "faults were not found"; exit 1; }
for want in "records/src/up.cpp:1" "provisioning/src/side.cpp:1" "closes the cycle"; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; echo "$out"; exit 1; }
done
echo "check-layers: all cases behave"
