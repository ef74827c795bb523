"""Which bin a value goes to, read from a fitted column's state.

A value first reaches a leaf of the column's tree (through the engine for a number,
through a lookup table for a category); the column's leaf_bins then give the leaf's
bin. A number equal to one of the column's special values goes to that value's bin
instead, whatever its leaf.
"""

from typing import Any

import numpy as np
from numpy.typing import NDArray

from ._column_state import ColumnState


def category_bins(state, n_categories):
    """The leaf of each category code, plus a last entry (indexed by code -1) for a
    missing value: the leaf that split the category off, the rest leaf for every other
    trained category, the missing-value bin for rows without a category. This is the
    engine's routing of one-hot rows, read as a table so that a column is routed by
    one lookup instead of through an n_rows x n_categories indicator matrix."""
    n_tree_bins = len(state["predictions"])
    bins = np.full(n_categories + 1, n_tree_bins, dtype=np.int64)
    bins[state["features"].astype(np.int64)] = n_tree_bins - 1
    bins[state["split_features"].astype(np.int64)] = np.arange(n_tree_bins - 1)
    return bins


def category_leaves(column: ColumnState) -> NDArray[np.int64]:
    """The leaf of each category of a categorical column, plus a last entry for a
    missing value: through the chain of a "chain" column (category_bins), or for a
    "grouped" column the leaf of the category's rank (a value goes to the first
    leaf whose upper threshold is not below it, as the engine routes)."""
    state, ranks, categories = column["engine"], column["category_ranks"], column["categories"]
    if ranks is None:
        return category_bins(state, len(categories or ()))
    leaves = np.searchsorted(state["thresholds"], np.asarray(ranks, dtype=np.float64), side="left")
    return np.append(leaves, len(state["predictions"]))


def special_positions(values, specials):
    """For each float32 value, the index of the special value it equals (compared in
    float32, the precision values are binned in), or -1."""
    specials = np.asarray(specials, dtype=np.float32)
    order = np.argsort(specials)
    sorted_specials = specials[order]
    at = np.minimum(np.searchsorted(sorted_specials, values), len(specials) - 1)
    return np.where(sorted_specials[at] == values, order[at], -1)


def leaf_to_bin(column: ColumnState) -> NDArray[np.int64]:
    """The bin of each leaf of the column's tree, plus a last entry for the tree's
    missing-value leaf: the column's missing-value bin."""
    return np.append(column["leaf_bins"], len(column["count"]) - 1)


def is_identity(route):
    """Whether a map of leaves to bins sends every leaf to the bin of its own number."""
    return np.array_equal(route, np.arange(len(route)))


class ColumnRouter:
    """Sends the values of one column of a new X to the bins of its fitted state:
    numeric values through the column's engine and its special values, categories
    through a lookup table (missing and unknown categories to the missing-value bin)."""

    def __init__(self, column: ColumnState, engine: Any) -> None:
        self.engine = engine
        self.leaf_to_bin = leaf_to_bin(column)
        self.merged = not is_identity(self.leaf_to_bin)  # else the leaves are the bins
        categories = column["categories"]
        self.categorical = categories is not None
        if categories is not None:
            bins = self.leaf_to_bin[category_leaves(column)]
            self.missing_bin = int(bins[-1])
            self.bin_of = dict(zip(categories, bins[:-1].tolist()))
        self.specials = column["special_values"]
        self.first_special_bin = int(column["leaf_bins"].max()) + 1

    def bins(self, columns, j):
        """The int64 bin of every row of column j of columns."""
        if self.categorical:
            levels, codes, _ = columns.categorical(j)
            level_bins = [self.bin_of.get(level, self.missing_bin) for level in levels]
            return np.array(level_bins + [self.missing_bin], dtype=np.int64)[codes]
        values = columns.numeric(j)
        bins = self.engine.transform(values).astype(np.int64)
        if self.merged:
            bins = self.leaf_to_bin[bins]
        if self.specials:
            special = special_positions(values[:, 0], self.specials)
            bins = np.where(special >= 0, self.first_special_bin + special, bins)
        return bins
