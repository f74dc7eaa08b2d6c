#!/usr/bin/env bash
# Level 3: the front end's types (svelte-check) and its unit tests (Vitest).
set -euo pipefail
cd "$(dirname "$0")/../.."
npx --no-install svelte-kit sync
npx --no-install svelte-check --tsconfig ./tsconfig.json --threshold error
npx --no-install vitest run
