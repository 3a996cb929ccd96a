#!/usr/bin/env bash
# The phone's sell screen in a phone's browser, a large shop against a small
# one (see front_end_phone.mjs). Skipped without Debian's chromium or the
# browser-test packages.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ]; then
  echo "phone: chromium or tests/e2e/node_modules missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/front_end_phone.mjs" "$binary"
