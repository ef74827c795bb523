#!/usr/bin/env bash
# Prepares this checkout: Debian build packages, a project-local .venv on
# CPython 3.13 and the Python packages of pyproject.toml's dependency group "dev".
# Every step is skipped when it is already done, so repeating it is quick.
# Source it to get RVZ_ROOT and the venv on PATH; PYTHON=... picks the interpreter.
set -euo pipefail

RVZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RVZ_VENV="$RVZ_ROOT/.venv"
export RVZ_ROOT RVZ_VENV

rvz_log() { printf '[setup] %s\n' "$*" >&2; }
rvz_die() { rvz_log "error: $*"; exit 1; }

rvz_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

rvz_apt_updated=0
rvz_apt_install() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null || rvz_die "apt-get is needed to install: ${missing[*]}"
  if [ "$rvz_apt_updated" -eq 0 ]; then
    rvz_as_root apt-get update -qq
    rvz_apt_updated=1
  fi
  rvz_log "installing Debian packages: ${missing[*]}"
  rvz_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

rvz_is_313() {
  "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' >/dev/null 2>&1
}

# Order: an explicit PYTHON, a python3.13 that runs, pyenv's 3.13, then apt's.
rvz_find_python() {
  if [ -n "${PYTHON:-}" ]; then
    rvz_is_313 "$PYTHON" || rvz_die "PYTHON=$PYTHON is not a working CPython 3.13"
    echo "$PYTHON"; return
  fi
  if command -v python3.13 >/dev/null && rvz_is_313 python3.13; then
    command -v python3.13; return
  fi
  local root candidate
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  for candidate in $(ls -d "$root"/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV); do
    if rvz_is_313 "$candidate"; then echo "$candidate"; return; fi
  done
  rvz_apt_install python3.13 python3.13-venv python3.13-dev
  rvz_is_313 /usr/bin/python3.13 || rvz_die "no CPython 3.13 found; set PYTHON=/path/to/python3.13"
  echo /usr/bin/python3.13
}

rvz_apt_install g++ libarmadillo-dev libgtest-dev clang-format

if [ ! -x "$RVZ_VENV/bin/python" ] || ! rvz_is_313 "$RVZ_VENV/bin/python"; then
  rvz_python=$(rvz_find_python)
  rvz_log "creating .venv with $rvz_python"
  rm -rf "$RVZ_VENV"
  "$rvz_python" -m venv "$RVZ_VENV"
fi

# The stamp is a hash of the dependency groups alone: other edits of pyproject.toml
# install nothing. pip reads dependency groups from version 25.1 on.
rvz_stamp="$RVZ_VENV/.dependency-groups.sha256"
rvz_wanted=$("$RVZ_VENV/bin/python" -c '
import hashlib, json, sys, tomllib
with open(sys.argv[1], "rb") as project:
    groups = tomllib.load(project)["dependency-groups"]
print(hashlib.sha256(json.dumps(groups, sort_keys=True).encode()).hexdigest())' "$RVZ_ROOT/pyproject.toml")
if [ "$(cat "$rvz_stamp" 2>/dev/null)" != "$rvz_wanted" ]; then
  rvz_log "installing Python packages into .venv"
  "$RVZ_VENV/bin/python" -m pip install -q --upgrade "pip>=25.1"
  "$RVZ_VENV/bin/python" -m pip install -q --group "$RVZ_ROOT/pyproject.toml:dev"
  echo "$rvz_wanted" > "$rvz_stamp"
fi

export PATH="$RVZ_VENV/bin:$PATH"
hash -r
