"""Imports of the optional dependencies, each named in the error when it is missing."""

from __future__ import annotations

import importlib
from types import ModuleType


def optional_import(module: str, purpose: str, package: str, extra: str) -> ModuleType:
    """The module, or an ImportError saying what needs it (purpose, e.g. "plot draws
    with matplotlib") and how to install it: the package's extra or the package."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise ImportError(
            f"{purpose}, which is not installed; "
            f"install it with: pip install 'rorevedazivu[{extra}]' (or pip install {package})."
        ) from error
