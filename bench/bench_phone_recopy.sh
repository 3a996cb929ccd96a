#!/usr/bin/env bash
# A phone's first screen after it copied its shop again once the shop moved
# into PostgreSQL, against its first screen after a first pairing (see
# phone_recopy_speed.mjs). Skipped without Debian's chromium, the
# browser-test packages or a PostgreSQL server to host the shop with.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ]; then
  echo "phone_recopy: chromium or tests/e2e/node_modules missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/phone_recopy_speed.mjs" "$binary"
