#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (.clang-format
# at the root); prints the files. Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RVZ_ROOT"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
