"""The module imports under CPython 3.13 and refuses other interpreters."""

import glob
import os
import subprocess
import sys

import pytest

import Rorevedazivu


def test_imports_under_313():
    assert sys.version_info[:2] == (3, 13)
    assert Rorevedazivu.__name__ == "Rorevedazivu"


def _other_interpreter():
    """Another CPython on this machine, or None."""
    roots = [os.path.expanduser("~/.pyenv/versions"), "/usr/bin"]
    for root in roots:
        for path in sorted(glob.glob(os.path.join(root, "*", "bin", "python3.1[0-24-9]"))) + sorted(
            glob.glob(os.path.join(root, "python3.1[0-24-9]"))
        ):
            if os.access(path, os.X_OK):
                return path
    return None


def test_other_interpreter_gets_version_mismatch():
    other = _other_interpreter()
    if other is None:
        pytest.skip("no other CPython on this machine")
    # Lazy binding lets the module's own version check run before the dynamic
    # linker trips over 3.13-only symbols that an older interpreter lacks.
    loader = (
        "import importlib.machinery, importlib.util, os, sys\n"
        "sys.setdlopenflags(os.RTLD_LAZY)\n"
        "loader = importlib.machinery.ExtensionFileLoader('Rorevedazivu', sys.argv[1])\n"
        "spec = importlib.util.spec_from_loader('Rorevedazivu', loader)\n"
        "try:\n"
        "    importlib.util.module_from_spec(spec)\n"
        "except ImportError as e:\n"
        "    print(e)\n"
    )
    result = subprocess.run(
        [other, "-c", loader, Rorevedazivu.__file__], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(
        "Python version mismatch: module was compiled for Python 3.13, "
        "but the interpreter version is incompatible: "
    )
