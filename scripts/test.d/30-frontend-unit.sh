#!/usr/bin/env bash
# Level 3: front-end unit tests (Vitest).
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vitest run
