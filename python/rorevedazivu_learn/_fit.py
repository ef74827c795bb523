"""Fitting one column: plain arrays in, plain data out.

fit_column depends on nothing but its arguments (no estimator, no DataFrame), so the
same function can run on any worker that has the column, the target and the weights.

A column's bins, in order: the tree's bins (the tree's leaves, or runs of them merged
by the constrained search), one bin per special value, the missing-value bin.
"""

import math
import threading
from numbers import Integral
from typing import Any, cast

import numpy as np
from numpy.typing import NDArray

from . import _engine
from ._column_state import ColumnState
from ._grouping import category_ranks, ranked_values
from ._merge import MAX_CANDIDATES, merge_leaves
from ._routing import category_bins, is_identity, special_positions
from ._targets import CLASSIFICATION

# Weight below a median value that counts as an exact half split, as in the core.
HALF_SPLIT_TOLERANCE = 1e-12

ENGINES = {
    (False, True): _engine.UnivariateClassification,
    (False, False): _engine.UnivariateRegression,
    (True, True): _engine.CategoricalClassification,
    (True, False): _engine.CategoricalRegression,
}


def engine_class(categorical, criterion):
    return ENGINES[categorical, criterion in CLASSIFICATION]


def fitted_column(values: NDArray[Any], target: NDArray[Any], weights: NDArray[np.float32], *, name: str,
                  categories: list[Any] | None, settings: dict[str, Any]) -> ColumnState:
    """One column's fitted state: its values (float32, or the codes of its categories)
    fitted against the target with the fit's settings."""
    n_categories = None if categories is None else len(categories)
    fitted = fit_column(values, target, weights, name=name, n_categories=n_categories, **settings)
    # fit_column's dict holds the other keys of a column state.
    return cast(ColumnState, {"name": name, "categories": categories, **fitted})


def fit_column(values, target, weights, *, name, criterion, num_classes, limits, n_categories=None,
               method="chain", constraints=None, special_values=None, event_class=None, every_row=None):
    """Bins one column and returns its fitted state as plain data.

    values: float32 (n, 1) for a numeric column; for a categorical column the int64
    category code of each row (-1 when missing), n_categories and the method:
    "chain" (a tree that peels one category per bin, trained from the codes) or
    "grouped" (a one-feature tree over the categories ranked by target, see
    _grouping). target: uint64
    class codes (num_classes of them) or float32 values; weights: float32.
    limits: the engine's min_leaf_size (an int, or a fraction in (0, 1) of the rows
    that enter the tree), min_gain_split, max_depth, max_leaf_nodes.
    constraints: None, or the limits of the constrained search (see _merge); the
    tree then grows at most MAX_CANDIDATES leaves when max_leaf_nodes is 0.
    special_values: per column name, the numbers whose rows get bins of their own.
    event_class: the class code of the event (classification).
    every_row: None, or the EveryRowPrediction of these target and weights, which the
    columns of one fit share.

    Returns {"engine": the engine's state, "leaf_bins": the bin of each of the
    tree's leaves, "special_values", "category_ranks" (grouped: the rank of each
    category, else None), and per bin (the missing-value bin last)
    "count", "weight", "stats", "predictions"}; stats are the class weights
    (classification) or the sum of w*y and the sum of w*(y - bin mean)^2
    (regression), summed over the training rows of each bin. Rows of weight 0
    are left out of everything, as if absent.
    """
    if not (weights > 0).all():
        # Rows of weight 0 take no part, as if absent: no threshold, no count.
        present = weights > 0
        values, target, weights = values[present], target[present], weights[present]
    categorical = n_categories is not None
    ranks = None
    if categorical and method == "grouped":
        if not (values >= 0).any():
            raise ValueError(f"Column {name!r} has no category: every value is missing.")
        ranks = category_ranks(values, target, weights, n_categories, criterion, event_class)
        values = ranked_values(values, ranks)
    chain = categorical and ranks is None
    specials = [] if categorical else list((special_values or {}).get(name, ()))
    special = special_positions(values[:, 0], specials) if specials else None
    in_tree = slice(None) if special is None else special < 0
    tree_values, tree_target, tree_weights = values[in_tree], target[in_tree], weights[in_tree]

    engine = engine_class(chain, criterion)(criterion)
    labels = (num_classes,) if criterion in CLASSIFICATION else ()
    if chain:
        present = tree_values >= 0
        if not present.any():
            raise ValueError(f"Column {name!r} has no category: every value is missing.")
        # Rows without a category stay out of training: the engine would put them in
        # the rest bin, while they belong to the missing-value bin.
        engine_limits = tree_limits(limits, int(present.sum()), constraints)
        engine.train_codes(tree_values[present], n_categories, tree_target[present], *labels, **engine_limits,
                           sample_weight=tree_weights[present])
        state = engine.get_state()
        # Rows without a category were not trained on: the summary of every row's leaf is made here.
        leaves, leaf_summary = category_bins(state, n_categories)[tree_values], None
    else:
        finite = np.isfinite(tree_values[:, 0])
        if not finite.any():
            besides = " besides its special values" if specials else ""
            raise ValueError(f"Column {name!r} has no finite value to bin{besides}.")
        engine_limits = tree_limits(limits, int(finite.sum()), constraints)
        leaves, leaf_summary = engine.train(tree_values, np.zeros(1, dtype=np.uint64), tree_target, *labels,
                                            **engine_limits, sample_weight=tree_weights)
        state = engine.get_state()

    n_leaves = len(state["predictions"])
    leaf_bins = np.arange(n_leaves, dtype=np.int64)
    if leaf_summary is None:
        leaf_summary = bin_sums(leaves, n_leaves + 1, tree_target, tree_weights, num_classes)
    if constraints is not None:
        leaf_bins = merge_leaves(leaf_summary, leaves, tree_target, tree_weights, criterion=criterion,
                                 categorical=categorical, constraints=constraints, event_class=event_class,
                                 name=name)
    n_tree_bins = int(leaf_bins.max()) + 1
    missing_bin = n_tree_bins + len(specials)
    route = np.append(leaf_bins, missing_bin)
    if special is None and is_identity(route):
        # One bin per leaf and no special value: the leaves, and their sums, are the bins'.
        bins, summary = leaves, leaf_summary
    else:
        bins = np.full(len(target), missing_bin, dtype=np.int64)
        bins[in_tree] = route[leaves]
        if special is not None:
            apart = special >= 0
            bins[apart] = n_tree_bins + special[apart]
        summary = bin_sums(bins, missing_bin + 1, target, weights, num_classes)
    every_row = every_row or EveryRowPrediction(target, weights, criterion, num_classes)
    bin_prediction = prediction_of_bins(bins, summary, target, weights, criterion, num_classes, every_row)
    summary["predictions"] = predictions(missing_bin + 1, bin_prediction, leaf_bins, state)
    return {"engine": state, "leaf_bins": leaf_bins, "special_values": specials,
            "category_ranks": None if ranks is None else ranks.tolist(), **summary}


def tree_limits(limits, n_tree_rows, constraints):
    """The engine's limits for a tree over n_tree_rows rows: a fractional
    min_leaf_size as a count (rounded up, at least 1), and at most MAX_CANDIDATES
    leaves for the constrained search of a tree without a leaf limit."""
    leaves = limits["max_leaf_nodes"]
    if constraints is not None and leaves == 0:
        leaves = MAX_CANDIDATES
    return {**limits, "min_leaf_size": min_leaf_count(limits["min_leaf_size"], n_tree_rows), "max_leaf_nodes": leaves}


def min_leaf_count(min_samples_leaf, n_tree_rows):
    """min_samples_leaf as a count of rows: an int as it is, a fraction of the rows
    that enter the tree rounded up (at least 1)."""
    if isinstance(min_samples_leaf, Integral):
        return int(min_samples_leaf)
    return max(1, math.ceil(float(min_samples_leaf) * n_tree_rows))


def bin_sums(bins, n_bins, target, weights, num_classes):
    """{"count", "weight", "stats"} of the training rows per bin, summed in row order
    by the engine (see fit_column for the stats)."""
    return _engine.summarise_bins(bins, n_bins, target, weights, num_classes or 0)


def prediction_of_bins(bins, summary, target, weights, criterion, num_classes, every_row):
    """bin_prediction(b): the prediction of bin b from its rows when they carry weight,
    else every_row() (see EveryRowPrediction)."""
    weight, stats = summary["weight"], summary["stats"]

    def bin_prediction(b):
        if not weight[b] > 0:
            return every_row()
        if num_classes:
            # A bin's class weights are summed in row order, as a count of its rows
            # alone would be; argmax takes the first of equal weights.
            return int(np.argmax(stats[b]))
        rows = bins == b
        return row_prediction(target[rows], weights[rows], criterion, num_classes)

    return bin_prediction


def row_prediction(target, weights, criterion, num_classes):
    """What rows predict: their majority class (the lowest label on ties), weighted
    mean, or weighted median."""
    if num_classes:
        return int(np.argmax(np.bincount(target.astype(np.int64), weights, minlength=num_classes)))
    average = weighted_median if criterion == "absolute_error" else weighted_mean
    return average(target.astype(np.float64), weights)


class EveryRowPrediction:
    """The prediction from every row of weight > 0 (those fit_column keeps), for the
    bins that hold no weight. It is the same for every column of a fit, so one object
    serves them all and computes it once, on whichever thread asks first."""

    def __init__(self, target, weights, criterion, num_classes):
        self._rows = target, weights
        self._rule = criterion, num_classes
        self._lock = threading.Lock()
        self._value = None

    def __call__(self):
        with self._lock:
            if self._value is None:
                target, weights = self._rows
                present = weights > 0
                if not present.all():
                    target, weights = target[present], weights[present]
                self._value = row_prediction(target, weights, *self._rule)
            return self._value


def predictions(n_bins, bin_prediction, leaf_bins, state):
    """The prediction of every bin, class codes (int64) or values (float64): a tree
    bin that is one leaf keeps the engine's; a merged bin, a special value's bin and
    the missing-value bin predict from their rows (see prediction_of_bins)."""
    classification = state["predictions"].dtype.kind == "u"
    out = np.zeros(n_bins, dtype=np.int64 if classification else np.float64)
    leaves_per_bin = np.bincount(leaf_bins, minlength=n_bins)
    single = np.flatnonzero(leaves_per_bin == 1)
    leaf_of_bin = np.zeros(n_bins, dtype=np.int64)
    leaf_of_bin[leaf_bins] = np.arange(len(leaf_bins))
    out[single] = state["predictions"][leaf_of_bin[single]]
    for b in np.flatnonzero(leaves_per_bin != 1).tolist():
        out[b] = bin_prediction(b)
    return out


def weighted_mean(values, weights):
    return float(np.average(values, weights=weights))


def weighted_median(values, weights):
    """The smallest value whose cumulative weight exceeds half the total; when the
    weight below it equals half within HALF_SPLIT_TOLERANCE, the midpoint with the
    next smaller value present."""
    order = np.argsort(values, kind="stable")
    values, weights = values[order], weights[order].astype(np.float64)
    half = 0.5 * weights.sum()
    cumulative = np.cumsum(weights)
    rank = min(int(np.searchsorted(cumulative, half, side="right")), len(values) - 1)
    # The first position of the median value: the weight below it is what comes before.
    first = int(np.searchsorted(values, values[rank], side="left"))
    below = cumulative[first - 1] if first > 0 else 0.0
    if first > 0 and abs(below - half) <= HALF_SPLIT_TOLERANCE:
        return 0.5 * (float(values[rank]) + float(values[first - 1]))
    return float(values[rank])
