#!/usr/bin/env bash
# Builds the launcher page and runs its tests: the unit tests of its pure parts
# (Vitest) and the tests of the built page in Debian's Chromium (playwright-core).
# The browser tests write screenshots of the main states to ui/test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../ui"

if [ ! -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ]; then
  echo "Chromium is missing: run scripts/install-deps.sh (Debian package chromium)" >&2
  exit 1
fi

bash ../scripts/page-deps.sh
npm run build
npm test
npm run test:browser
