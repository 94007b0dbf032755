#!/usr/bin/env bash
# Installs the page's npm packages (npm ci), unless ui/node_modules already holds what
# package-lock.json names: the lock file's digest is kept beside the packages.
set -euo pipefail
cd "$(dirname "$0")/../ui"
stamp=node_modules/.package-lock.sha256
digest=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ]; then
  echo "page packages are up to date (package-lock.json unchanged)"
  exit 0
fi
npm ci --no-audit --no-fund
echo "$digest" > "$stamp"
