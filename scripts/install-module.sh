#!/usr/bin/env bash
# Builds and installs the extension module into .venv (optimised build,
# incremental: the CMake build directory under build/ is kept between runs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RVZ_ROOT"
python -m pip install -q --no-build-isolation --no-deps .
