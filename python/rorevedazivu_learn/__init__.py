"""Supervised binning for scikit-learn: TreeBinner bins every column of a NumPy array
or a pandas or polars DataFrame by a decision tree grown against the target."""

from .binner import TreeBinner

__all__ = ["TreeBinner"]
