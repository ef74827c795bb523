#!/usr/bin/env bash
# Benchmark against scikit-learn's decision trees: builds and installs the module,
# installs scikit-learn (current release) when missing, then prints the tables of
# bench/compare_with_trees.py. Arguments are passed on, e.g. a quick run:
#   bash bench/run.sh --sizes 10000 100000 --parts training --data continuous --repeats 2
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
bash scripts/install-module.sh
python -c "import sklearn" 2>/dev/null || python -m pip install -q scikit-learn
python bench/compare_with_trees.py "$@"
