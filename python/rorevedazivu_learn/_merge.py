"""The constrained search of a column's bins: which runs of the tree's leaves become
one bin, so that the bins obey the limits a scorecard sets (a monotonic trend of the
event rate or mean, at most so many bins, a minimum share of weight and of events)
at the least impurity.

The leaves are the candidates, in value order for a numeric column and in the order
of their event rate (binary targets; the event class's share for several classes)
or mean (regression) for a categorical one, ties by leaf order. The engine's
merge_bins finds the best partition of that order into runs exactly; this module
gathers the leaves' statistics, calls it and turns its runs into a bin per leaf.
"""

import warnings

import numpy as np

from . import _engine
from ._rates import target_rate
from ._targets import CLASSIFICATION

# The most leaves a tree without a leaf limit grows for the search.
MAX_CANDIDATES = 256
# The most leaves the search takes at all: its memory grows with their square.
MAX_SEARCH_LEAVES = 2048


def merge_leaves(leaf_summary, leaves, target, weights, *, criterion, categorical, constraints, event_class, name):
    """The bin of each leaf (int64, bins numbered in candidate order) under the
    constraints: {"trend", "max_bins", "min_bin_size", "min_events",
    "min_non_events"} (None where not set). leaf_summary: count, weight and stats
    per leaf, the missing-value bin last (not a candidate); leaves: the leaf of each
    tree row, with target and weights. When no partition satisfies the constraints,
    the column gets one bin and a UserWarning naming it."""
    weight, stats = leaf_summary["weight"][:-1], leaf_summary["stats"][:-1]
    n_leaves = len(weight)
    order = candidate_order(weight, stats, criterion, categorical, event_class)
    rows = {}
    if criterion == "absolute_error":
        # The rows of the candidates one after the other, so that a run is a range of rows.
        position = np.empty(n_leaves + 1, dtype=np.int64)
        position[order] = np.arange(n_leaves)
        position[n_leaves] = n_leaves  # the missing-value bin's rows last, left out below
        ranked = position[leaves]
        by_candidate = np.argsort(ranked, kind="stable")[: int((ranked < n_leaves).sum())]
        rows = {"y": target[by_candidate], "sample_weight": weights[by_candidate],
                "counts": leaf_summary["count"][:-1][order].astype(np.uint64)}
    trend = None if categorical else constraints["trend"]
    ends = _engine.merge_bins(
        criterion, weight[order], stats[order],
        trend=trend or "none",
        max_bins=constraints["max_bins"] or 0,
        min_bin_weight=(constraints["min_bin_size"] or 0.0) * float(weight.sum()),
        min_events=constraints["min_events"] or 0.0,
        min_non_events=constraints["min_non_events"] or 0.0,
        event_class=event_class if criterion in CLASSIFICATION else 1,
        **rows,
    )
    if ends is None:
        warnings.warn(
            f"Column {name!r}: no binning satisfies the constraints (monotonic_trend, max_n_bins, min_bin_size, "
            "min_bin_n_event, min_bin_n_nonevent); the column gets one bin besides its special and missing values.",
            UserWarning,
            stacklevel=2,
        )
        ends = np.array([n_leaves])
    leaf_bins = np.empty(n_leaves, dtype=np.int64)
    leaf_bins[order] = np.searchsorted(ends.astype(np.int64), np.arange(n_leaves), side="right")
    return leaf_bins


def candidate_order(weight, stats, criterion, categorical, event_class):
    """The leaves in the order the search merges them: value order (the leaves'
    own) for a numeric column; for a categorical one, by event rate or mean, ties
    and leaves without weight in leaf order (the latter last)."""
    if not categorical:
        return np.arange(len(weight))
    numerator = stats[:, event_class] if criterion in CLASSIFICATION else stats[:, 0]
    rate = np.where(weight > 0, target_rate(numerator, weight), np.inf)
    return np.argsort(rate, kind="stable")
