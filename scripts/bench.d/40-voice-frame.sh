#!/usr/bin/env bash
# Cost of one position frame in the voice client (Chromium, real audio context, fake room).
set -euo pipefail
cd "$(dirname "$0")/../.."
node tools/bench/voice-frame.mjs
