#!/usr/bin/env bash
# The main job: builds the module and shows what it offers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
python demo/demo.py
