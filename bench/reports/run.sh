#!/usr/bin/env bash
# Benchmarks of the reports with dms-render on generated data.
# Usage: bench/reports/run.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
render="$build/bin/dms-render"
baseline="$build/bin/xlsx_baseline"
work=$(mktemp -d /tmp/bench-reports.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

/usr/bin/python3 "$here/gen_data.py" "$work/data" 10000 100000
d=$work/data
# A small logo, so the documents carry an image as they do in use.
/usr/bin/python3 - "$work/logo.png" <<'PY'
import struct, sys, zlib
w, h = 120, 60
raw = b"".join(b"\x00" + bytes([20, 60, 120]) * w for _ in range(h))
def chunk(t, data):
    return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
common=(--out "$work/out" --client "$d/client.json" --logo "$work/logo.png" --today 2024-03-01)
/usr/bin/python3 "$here/gen_data.py" "$work/data10k" 1000 10000

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/documents.json" \
  -n "donor list, 10,000 donors" "$render donor-list ${common[*]} --donors $d/donors.json" \
  -n "receipts report, 10,000 receipts" \
     "$render receipts-report ${common[*]} --donors $work/data10k/donors.json --receipts $work/data10k/receipts.json --from 2023-03-01 --to 2024-03-01" \
  -n "receipt (English)" "$render receipt-en ${common[*]} --donor $d/donor.json --receipts $d/receipts_year.json" \
  -n "certificate (one receipt)" "$render certificate ${common[*]} --donor $d/donor.json --receipts $d/receipts_year.json" \
  -n "certificate (yearly)" "$render certificate-yearly ${common[*]} --donor $d/donor.json --receipts $d/receipts_year.json" \
  >&2
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/workbook.json" \
  -n "receipts workbook, 100,000 receipts" "$render receipts-xlsx ${common[*]} --receipts $d/receipts.json" \
  -n "libxlsxwriter baseline, same cells" "$baseline $d/receipts.tsv $work/out/baseline.xlsx" \
  -n "libxlsxwriter baseline, same cells, constant memory" \
     "$baseline $d/receipts.tsv $work/out/baseline.xlsx --constant-memory" \
  >&2

/usr/bin/python3 - "$work" <<'PY'
import json, os, subprocess, sys
work = sys.argv[1]
med = {}
print("| Case (whole process) | median (s) | min (s) | max (s) |")
print("|---|---|---|---|")
for name in ("documents.json", "workbook.json"):
    for r in json.load(open(os.path.join(work, name)))["results"]:
        med[r["command"]] = r["median"]
        print("| %s | %.3f | %.3f | %.3f |" % (r["command"], r["median"], r["min"], r["max"]))
ours = med["receipts workbook, 100,000 receipts"]
print()
print("Receipts workbook (JSON in) / libxlsxwriter (TSV in): %.2fx default mode, %.2fx constant-memory mode"
      % (ours / med["libxlsxwriter baseline, same cells"],
         ours / med["libxlsxwriter baseline, same cells, constant memory"]))
PY
echo
"$build/bin/bench_reports_workbook" 100000 "$runs"
if [[ "${REPORT_100K:-0}" == 1 ]]; then
  echo
  /usr/bin/time -f "receipts report, 100,000 receipts (one run): %e s wall, %U s user, %M KB peak" \
    "$render" receipts-report "${common[@]}" --donors "$d/donors.json" --receipts "$d/receipts.json" \
    --from 2023-03-01 --to 2024-03-01 >/dev/null
fi
echo "cores: $(nproc)"
