#!/usr/bin/env bash
# Throughput benchmark: one exact tree against LightGBM's histogram tree, TreeBinner
# against scikit-learn's quantile bins on a 20-column table, TreeBinner's cost over
# the engine's own training, and its speed-up from a second core. Builds and installs
# the package, installs LightGBM into .venv when it is missing (bench only, never a
# dependency of the package), then prints the tables of bench/throughput.py.
# Arguments are passed on, e.g. a quick run:
#   bash bench/run_throughput.sh --rows 100000 --columns 4 --repeats 1
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
python -c "import lightgbm" 2>/dev/null || python -m pip install -q lightgbm \
  || echo "[bench] could not install lightgbm; its table is skipped" >&2
python bench/throughput.py "$@"
