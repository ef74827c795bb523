#!/usr/bin/env bash
# The benchmarks against optbinning: builds and installs the package, installs
# optbinning into .venv when it is missing (bench only, never a dependency of the
# package), then runs the one named and passes the other arguments on:
#   bash bench/run_optbinning.sh scorecard     # 20-column credit table, bins under scorecard limits
#   bash bench/run_optbinning.sh categories    # one many-level categorical column
#   bash bench/run_optbinning.sh scorecard --rows 20000 --holdout 10000 --repeats 1
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
cd "$RVZ_ROOT"
case "${1:-}" in
  scorecard | categories) ;;
  *) echo "usage: $0 scorecard|categories [arguments of the benchmark]" >&2; exit 2 ;;
esac
bash scripts/install-module.sh
python -c "import optbinning" 2>/dev/null || python -m pip install -q optbinning
python "bench/$1.py" "${@:2}"
