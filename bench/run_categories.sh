#!/usr/bin/env bash
# Benchmark of TreeBinner on one many-level categorical column against optbinning's
# OptimalBinning: builds and installs the package, installs optbinning into .venv
# when it is missing (bench only, never a dependency of the package), then prints
# the table of bench/categories.py. Arguments are passed on, e.g. a quick run:
#   bash bench/run_categories.sh --quick
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
python -c "import optbinning" 2>/dev/null || python -m pip install -q optbinning
python bench/categories.py "$@"
