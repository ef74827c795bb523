"""Which bin a value goes to: one description of a fitted column's bins (ColumnBins),
from which transform's routing, the SQL of to_sql and the tables' labels are made.

A numeric value reaches a leaf of the column's tree through the engine, whose bin
search is the reference of every routing here; the column's leaf_bins then give the
leaf's bin, so that a tree bin is the interval up to the threshold of its last leaf.
A number equal to one of the column's special values (in float32, the precision
values are binned in) goes to that value's bin instead, whatever its leaf. A category
goes to the bin of the leaf that holds it; missing and unknown ones to the
missing-value bin.
"""

from typing import Any, NamedTuple

import numpy as np
from numpy.typing import NDArray

from ._column_state import ColumnState
from ._engines import chain_leaves, leaf_count, leaf_thresholds


class ColumnBins(NamedTuple):
    """The bins of a fitted column, numbered as transform numbers them.

    upper: a numeric column's tree bins' upper thresholds (float64, +inf last), else
    None; specials: its special values, whose bins follow the tree's from
    first_special_bin on; bin_of: a categorical column's bin of each category, else
    None; missing_bin: the last bin."""

    upper: NDArray[np.float64] | None
    specials: list[float]
    first_special_bin: int
    bin_of: dict[Any, int] | None
    missing_bin: int


def column_bins(column: ColumnState) -> ColumnBins:
    """The ColumnBins of a fitted column state."""
    to_bin = leaf_to_bin(column)
    n_tree_bins = int(column["leaf_bins"].max()) + 1
    missing_bin = len(column["count"]) - 1
    if column["categories"] is None:
        leaf_bins = column["leaf_bins"]
        last_leaves = np.searchsorted(leaf_bins, np.arange(n_tree_bins), side="right") - 1
        upper = leaf_thresholds(column["engine"])[last_leaves]
        return ColumnBins(upper, list(column["special_values"]), n_tree_bins, None, missing_bin)
    bins = to_bin[category_leaves(column)[:-1]]
    return ColumnBins(None, [], n_tree_bins, dict(zip(column["categories"], bins.tolist())), missing_bin)


def category_leaves(column: ColumnState) -> NDArray[np.int64]:
    """The leaf of each category of a categorical column, plus a last entry for a
    missing value: through the chain of a "chain" column, or for a "grouped" column
    the leaf of the category's rank (the first leaf whose upper threshold is not below
    it, as the engine routes)."""
    state, ranks, categories = column["engine"], column["category_ranks"], column["categories"]
    if ranks is None:
        return chain_leaves(state, len(categories or ()))
    leaves = np.searchsorted(leaf_thresholds(state), np.asarray(ranks, dtype=np.float64), side="left")
    return np.append(leaves, leaf_count(state))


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
        self.layout = column_bins(column)
        self.leaf_to_bin = leaf_to_bin(column)
        self.merged = not is_identity(self.leaf_to_bin)  # else the leaves are the bins

    def bins(self, columns, j):
        """The int64 bin of every row of column j of columns."""
        layout = self.layout
        if layout.bin_of is not None:
            levels, codes, _ = columns.categorical(j)
            level_bins = [layout.bin_of.get(level, layout.missing_bin) for level in levels]
            return np.array(level_bins + [layout.missing_bin], dtype=np.int64)[codes]
        values = columns.numeric(j)
        bins = self.engine.transform(values).astype(np.int64)
        if self.merged:
            bins = self.leaf_to_bin[bins]
        if layout.specials:
            special = special_positions(values[:, 0], layout.specials)
            bins = np.where(special >= 0, layout.first_special_bin + special, bins)
        return bins
