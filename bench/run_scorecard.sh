#!/usr/bin/env bash
# Credit scorecard benchmark of TreeBinner against optbinning's BinningProcess:
# builds and installs the package, installs optbinning into .venv when it is
# missing (bench only, never a dependency of the package), then prints the tables
# of bench/scorecard.py. Arguments are passed on, e.g. a quick run:
#   bash bench/run_scorecard.sh --rows 20000 --holdout 10000 --repeats 1
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
python -c "import optbinning" 2>/dev/null || python -m pip install -q optbinning
python bench/scorecard.py "$@"
