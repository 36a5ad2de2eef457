#!/usr/bin/env bash
# Times whole dms-render processes (start, fonts, layout, PDF writing, exit) for the donation
# receipts and the section 18A certificates; prints the median wall and CPU (user + system)
# time of each in milliseconds.
# Usage: bench/documents/run_bench.sh <build dir> [runs]
set -euo pipefail
build=${1:?build dir}
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
render="$build/bin/dms-render"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$out

common=(--out "$out" --client "$here/data/client.json" --donor "$here/data/donor.json"
        --receipts "$here/data/receipts.json" --logo "$here/../../assets/images/dms_logo.png" --today 2024-06-01)

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'; }

echo "| document | runs | median wall ms | min wall ms | median CPU ms |"
echo "|---|---|---|---|---|"
for kind in receipt-en receipt-af certificate certificate-yearly; do
  "$render" "$kind" "${common[@]}" > /dev/null # warm the file cache
  : > "$out/wall" ; : > "$out/cpu"
  for _ in $(seq "$runs"); do
    TIMEFORMAT='%R %U %S'
    t=$( { time "$render" "$kind" "${common[@]}" > /dev/null 2>&1; } 2>&1 )
    read -r real user sys <<< "$t"
    echo "$real * 1000" | bc -l >> "$out/wall"
    echo "($user + $sys) * 1000" | bc -l >> "$out/cpu"
  done
  printf '| %s | %d | %s | %s | %s |\n' "$kind" "$runs" "$(median < "$out/wall")" \
    "$(sort -n "$out/wall" | head -1 | xargs printf '%.1f')" "$(median < "$out/cpu")"
done
