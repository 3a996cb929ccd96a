#!/usr/bin/env bash
# A scanned code on the phone's sell screen against the PC's till, side by
# side on the same shop (see front_end_phone_scan.mjs). Skipped without
# Debian's chromium or the browser-test packages.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ]; then
  echo "phone scan: chromium or tests/e2e/node_modules missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/front_end_phone_scan.mjs" "$binary"
