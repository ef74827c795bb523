#!/usr/bin/env bash
# Benchmark of TreeBinner against scikit-learn trees column by column, feature-engine
# and optbinning: builds and installs the package, installs the two peers into .venv
# when they are missing (bench only, never dependencies of the package; a peer that
# cannot be installed is reported and skipped), then prints the table of
# bench/compare_binners.py. Arguments are passed on, e.g. a quick run:
#   bash bench/run_binners.sh --rows 100000 --repeats 2
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
for peer in feature_engine:feature-engine optbinning:optbinning; do
  module=${peer%%:*} package=${peer#*:}
  python -c "import $module" 2>/dev/null || python -m pip install -q "$package" \
    || echo "[bench] could not install $package; its rows are skipped" >&2
done
python bench/compare_binners.py "$@"
