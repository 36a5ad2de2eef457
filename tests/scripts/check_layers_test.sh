#!/usr/bin/env bash
# scripts/check-layers on the real tree (clean), and on copies of it with one include added:
# each backward include must fail and be named with its file; a downward one must pass.
set -uo pipefail
src=$1
script=$src/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$script" "$src" || fail "the source tree itself is refused"

# One copy of the libraries' folders; each case adds one line to one file of it, and the file
# is put back before the next case.
mkdir "$work/tree" && cp -r "$src/app" "$src/records" "$src/server" "$src/tools" "$work/tree/"
copy_with() { # file, line
  if [ -n "${changed:-}" ]; then cp "$src/$changed" "$work/tree/$changed"; fi
  changed=$1
  printf '%s\n' "$2" >> "$work/tree/$1"
}

# file | added include | the library it must be said to reach
while IFS='|' read -r file include reaches; do
  copy_with "$file" "#include \"$include\""
  if out=$("$script" "$work/tree" 2>&1); then
    fail "$file including $include passed"
  elif ! grep -qF "$file: #include \"$include\" reaches $reaches" <<<"$out"; then
    fail "$file including $include: the message does not name them: $out"
  fi
done <<'CASES'
records/money.cpp|../app/core/nv_json.h|dms_core
app/core/nv_json.cpp|screens/donors/donors_screen.h|dms_ui
app/classes/kv_donor_sort.cpp|pdf/helper/pdf_helper.h|dms_documents
app/pdf/helper/pdf_helper.cpp|pdf/pdf_receipts_report.h|dms_reports
app/pdf/pdf_receipts_report.cpp|widgets/dialogs.h|dms_widgets
app/widgets/dialogs.cpp|core/nv_network.h|dms_core
server/stats.cpp|../app/core/nv_json.h|dms_core
tools/dms_render.cpp|kv_drawer.h|dms_ui
CASES

# Downward and sideways-within-a-library includes pass.
while IFS='|' read -r file include; do
  copy_with "$file" "#include \"$include\""
  "$script" "$work/tree" || fail "$file including $include was refused"
done <<'CASES'
app/core/nv_json.cpp|kv_receipt.h
app/screens/donors/donors_screen.cpp|pdf/pdf_receipts_report.h
server/stats.cpp|money.h
CASES

# A library the table does not know is an error, not a silent pass.
copy_with app/reports.cmake 'add_library(dms_sms STATIC ${CMAKE_CURRENT_LIST_DIR}/sms/sender.cpp)'
if out=$("$script" "$work/tree" 2>&1) || ! grep -q "dms_sms" <<<"$out"; then
  fail "an unknown library was not refused: $out"
fi

exit $failed
