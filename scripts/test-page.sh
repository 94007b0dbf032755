#!/usr/bin/env bash
# Checks the launcher page's style (eslint, prettier), builds it and runs its tests:
# the unit tests of its pure parts and its flow (Vitest) and the tests of the built
# page in Debian's Chromium (playwright-core). The browser tests write screenshots
# of the main states to ui/test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../ui"

if [ ! -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ]; then
  echo "Chromium is missing: run scripts/install-deps.sh (Debian package chromium)" >&2
  exit 1
fi

bash ../scripts/page-deps.sh
npm run lint
npm run format:check
npm run build
npm test
npm run test:browser
