#!/usr/bin/env bash
# Rewrites ../salud.json, the preview's disk list and health answers, with the
# program's own --salud over the e2e run's fixture disks (e2e/discos.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.." && exec node e2e/discos.mjs --salud
