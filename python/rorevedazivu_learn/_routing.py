"""Which bin a category goes to, read from a fitted categorical column's state."""

import numpy as np


def category_bins(state, n_categories):
    """The bin of each category code, plus a last entry (indexed by code -1) for a
    missing value: the bin that split the category off, the rest bin for every other
    trained category, the missing-value bin for rows without a category. This is the
    engine's routing of one-hot rows, read as a table so that a column is routed by
    one lookup instead of through an n_rows x n_categories indicator matrix."""
    n_tree_bins = len(state["predictions"])
    bins = np.full(n_categories + 1, n_tree_bins, dtype=np.int64)
    bins[state["features"].astype(np.int64)] = n_tree_bins - 1
    bins[state["split_features"].astype(np.int64)] = np.arange(n_tree_bins - 1)
    return bins


class ColumnRouter:
    """Sends the values of one column of a new X to the bins of its fitted state:
    numeric values through the column's engine, categories through a lookup table
    (missing and unknown categories to the missing-value bin)."""

    def __init__(self, column, engine):
        self.engine = engine
        categories = column["categories"]
        self.categorical = categories is not None
        if self.categorical:
            bins = category_bins(column["engine"], len(categories))
            self.missing_bin = int(bins[-1])
            self.bin_of = dict(zip(categories, bins[:-1].tolist()))

    def bins(self, columns, j):
        """The int64 bin of every row of column j of columns."""
        if not self.categorical:
            return self.engine.transform(columns.numeric(j)).astype(np.int64)
        levels, codes, _ = columns.categorical(j)
        level_bins = [self.bin_of.get(level, self.missing_bin) for level in levels]
        return np.array(level_bins + [self.missing_bin], dtype=np.int64)[codes]
