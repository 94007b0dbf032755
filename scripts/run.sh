#!/usr/bin/env bash
# Runs the launcher against the local demonstration services: installs what is
# missing, builds the page and the launcher, starts nginx over HTTPS on loopback
# with a throwaway CA, a configuration answer and a sample game, and opens the
# launcher window. Without a display it tours the launcher in a virtual display
# and saves screenshots of the main states (see scripts/demo/README.md).
set -euo pipefail
exec bash "$(dirname "$0")/demo/run-demo.sh" "$@"
