#!/usr/bin/env bash
# The launcher that `make run` builds carries no test-only trust, hooks or commands: none of
# their strings are in it, and it does not link WebKit's automation (so `--automation` can do
# nothing). The test build, when present, has them, which shows the check looks for the right thing.
set -euo pipefail
cd "$(dirname "$0")/../.."
product=${1:-build/linux/zoravin-launcher}
test_build=${2:-build/linux-test/zoravin-launcher}
needles=(test-ca/update-ca.pem ZORAVIN_TEST_SWAP_PAUSE_DIR test_open_window test_emit --automation
  webkit_web_context_set_automation_allowed)

found() { grep -aqF -- "$2" "$1"; }
status=0
for needle in "${needles[@]}"; do
  if found "$product" "$needle"; then echo "product launcher contains \"$needle\""; status=1; fi
done
if [ -e "$test_build" ]; then
  for needle in "${needles[@]}"; do
    found "$test_build" "$needle" || { echo "test launcher lacks \"$needle\" (the check is stale)"; status=1; }
  done
fi
[ "$status" -eq 0 ] && echo "product launcher: no test-only trust, hooks or commands"
exit "$status"
