"""Fitting: one function per fit (in memory or on a cluster) turns a column into its
fitted state, and one shape holds the fitted columns of a binner.

fit_column depends on nothing but its arguments (no estimator, no DataFrame), so the
same function can run on any worker that has the column, the target and the weights.

A column's bins, in order: the tree's bins (the tree's leaves, or runs of them merged
by the constrained search), one bin per special value, the missing-value bin.
"""

import threading
import warnings
from functools import partial
from typing import Any, NamedTuple

import numpy as np
from numpy.typing import NDArray

from . import _engine
from ._column_state import ColumnState, FittedColumn
from ._columns import Columns, categorical_flags, observed_categories, read_columns
from ._engines import chain_leaves, empty_tree, engine_class, leaf_count, leaf_predictions, saved_tree
from ._grouping import category_ranks, ranked_values
from ._memory import check_column_memory, column_bytes, column_memory_limit
from ._merge import merge_leaves
from ._parallel import run_tasks, worker_count
from ._routing import is_identity, special_positions
from ._settings import fit_settings, tree_limits
from ._targets import CLASSIFICATION, check_weights, encode_target, plain_labels

# Weight below a median value that counts as an exact half split, as in the core.
HALF_SPLIT_TOLERANCE = 1e-12


# Below this a sum of whole numbers in float64 is exact, whatever the order of its terms.
EXACT_WHOLE_SUMS = 2.0**53


class TrainingRows(NamedTuple):
    """The rows a fit trains on: those of weight > 0, since rows of weight 0 take no
    part, as if absent (no threshold, no count). present is None when every row is
    one of them, else the mask of them among X's rows; target and weights are theirs.
    whole: whether every weight is a whole number and all of them sum to less than
    EXACT_WHOLE_SUMS, so that any sum of class weights is exact in any order."""

    target: NDArray[Any]
    weights: NDArray[np.float32]
    present: NDArray[np.bool_] | None
    whole: bool


def training_rows(target, weights):
    """The TrainingRows of a fit's encoded target and weights: filtered once per fit."""
    present = None
    if not (weights > 0).all():
        present = weights > 0
        target, weights = target[present], weights[present]
    whole = bool(np.array_equal(weights, np.floor(weights))) and float(weights.sum(dtype=np.float64)) < EXACT_WHOLE_SUMS
    return TrainingRows(target, weights, present, whole)


def fitted_state(names, named, classes, event_class, columns):
    """The fitted state of a binner (see _state), from the columns of one fit:
    FittedColumn or, from a cluster, plain column states."""
    return {
        "n_features_in": len(names),
        "feature_names_in": names if named else None,
        "classes": classes,
        "event_class": event_class,
        "columns": list(columns),
    }


def fit_in_memory(binner, X, y, sample_weight):
    """The fitted state of binner on an in-memory X: one task per column on n_jobs threads."""
    columns, y = read_columns(binner, X, plain_labels(y), reset=True, categorical=binner.categorical_features is not None)
    target, classes = encode_target(y, binner.criterion, columns.n_rows)
    rows = training_rows(target, check_weights(sample_weight, columns.n_rows))
    flags = categorical_flags(binner.categorical_features, columns)
    settings = fit_settings(binner, classes, columns.names, flags)
    # The prediction of bins without weight is the same for every column: made once.
    settings["every_row"] = EveryRowPrediction(rows, binner.criterion, settings["num_classes"])
    memory = column_memory_limit(worker_count(binner.n_jobs, len(flags)))
    tasks = [partial(_fit_read_column, columns, j, flags[j], rows, settings, memory) for j in range(len(flags))]
    fitted = run_tasks(tasks, binner.n_jobs, progress="TreeBinner fit" if binner.verbose else None)
    return fitted_state(columns.names, columns.named, classes, settings["event_class"], fitted)


def _fit_read_column(columns: Columns, j: int, categorical: bool, rows: TrainingRows, settings: dict[str, Any],
                     memory: tuple[float | None, str | None]) -> FittedColumn:
    """Reads column j and fits it: a numeric column as float32, a categorical one as
    the codes of its observed categories; first refuses it (MemoryError) where its fit
    would need more than memory's (limit, where it comes from)."""
    name = columns.names[j]
    categories, codes = observed_categories(*columns.categorical(j), name) if categorical else (None, None)
    need = column_bytes(settings["criterion"], settings["limits"], columns.n_rows,
                        None if categories is None else len(categories))
    check_column_memory(name, need, *memory)
    values = columns.numeric(j) if codes is None else codes
    return fit_column(values, rows, name=name, categories=categories, settings=settings)


def fit_column(values: NDArray[Any], rows: TrainingRows, *, name: str, categories: list[Any] | None,
               settings: dict[str, Any]) -> FittedColumn:
    """Bins one column of X and returns its fitted state and engine.

    values: float32 (n, 1) for a numeric column; for a categorical column the int64
    category code of each row (-1 when missing) among categories. rows: the fit's
    TrainingRows. settings (see _settings.fit_settings): criterion, num_classes,
    limits (the engine's min_leaf_size, an int or a fraction in (0, 1) of the rows
    that enter the tree, min_leaf_weight, a fraction of their weight, min_gain_split,
    max_depth, max_leaf_nodes), method ("chain":
    a tree that peels one category per bin, trained from the codes; "grouped": a
    one-feature tree over the categories ranked by target, see _grouping),
    constraints (None, or the limits of the constrained search, see _merge; the
    tree then grows at most MAX_CANDIDATES leaves when max_leaf_nodes is 0),
    special_values (per column name, the numbers whose rows get bins of their own),
    event_class (the class code of the event) and every_row (the
    EveryRowPrediction of the fit's rows, which its columns share).

    The state holds "name", "categories", "engine" (the tree's engine state),
    "leaf_bins" (the bin of each of the tree's leaves), "special_values",
    "category_ranks" (grouped: the rank of each category, else None), and per bin
    (the missing-value bin last) "count", "weight", "stats", "predictions"; stats
    are the class weights (classification) or the sum of w*y and the sum of w*(y -
    bin mean)^2 (regression), summed over the training rows of each bin.
    """
    criterion, num_classes = settings["criterion"], settings["num_classes"]
    event_class = settings["event_class"]
    if rows.present is not None:
        values = values[rows.present]
    target, weights = rows.target, rows.weights
    n_categories = None if categories is None else len(categories)
    categorical = n_categories is not None
    ranks = None
    if categorical and settings["method"] == "grouped":
        if not (values >= 0).any():
            raise ValueError(f"Column {name!r} has no category: every value is missing.")
        ranks = category_ranks(values, target, weights, n_categories, criterion, event_class)
        values = ranked_values(values, ranks)
    chain = categorical and ranks is None
    specials = [] if categorical else list(settings["special_values"].get(name, ()))
    special = special_positions(values[:, 0], specials) if specials else None
    in_tree = slice(None) if special is None else special < 0
    tree_values, tree_target, tree_weights = values[in_tree], target[in_tree], weights[in_tree]

    engine = engine_class(chain, criterion)(criterion)
    labels = (num_classes,) if criterion in CLASSIFICATION else ()
    limits, constraints = settings["limits"], settings["constraints"]
    if chain:
        present = tree_values >= 0
        if not present.any():
            raise ValueError(f"Column {name!r} has no category: every value is missing.")
        # Rows without a category stay out of training: the engine would put them in
        # the rest bin, while they belong to the missing-value bin.
        present_weights = tree_weights[present]
        engine_limits = tree_limits(limits, present_weights, constraints)
        engine.train_codes(tree_values[present], n_categories, tree_target[present], *labels, **engine_limits,
                           sample_weight=present_weights)
        state = saved_tree(engine)
        # Rows without a category were not trained on: the summary of every row's leaf is made here.
        leaves, leaf_summary = chain_leaves(state, len(categories or ()))[tree_values], None
    else:
        finite = np.isfinite(tree_values[:, 0])
        if finite.any():
            finite_weights = tree_weights if finite.all() else tree_weights[finite]
            engine_limits = tree_limits(limits, finite_weights, constraints)
            leaves, leaf_summary = engine.train(tree_values, np.zeros(1, dtype=np.uint64), tree_target, *labels,
                                                **engine_limits, sample_weight=tree_weights)
        else:
            besides = " besides its special values" if specials else ""
            warnings.warn(f"Column {name!r} has no finite value to bin{besides}: its rows go to the missing-value "
                          "bin, and its one tree bin is empty.", UserWarning, stacklevel=2)
            engine = empty_tree(criterion, num_classes)
            leaves, leaf_summary = np.ones(len(tree_values), dtype=np.int64), None
        state = saved_tree(engine)

    n_leaves = leaf_count(state)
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
    elif special is None and num_classes and rows.whole:
        # Bins of whole leaves whose sums are whole numbers: the leaves' sums added are
        # the rows' to the bit, and class predictions need no rows.
        bins, summary = None, merged_summary(leaf_summary, route, missing_bin + 1)
    else:
        if special is None:
            bins = route[leaves]
        else:
            bins = np.full(len(target), missing_bin, dtype=np.int64)
            bins[in_tree] = route[leaves]
            apart = special >= 0
            bins[apart] = n_tree_bins + special[apart]
        summary = bin_sums(bins, missing_bin + 1, target, weights, num_classes)
    bin_prediction = prediction_of_bins(bins, summary, target, weights, criterion, num_classes,
                                        settings["every_row"])
    summary["predictions"] = predictions(missing_bin + 1, bin_prediction, leaf_bins, leaf_predictions(state),
                                         summary["weight"])
    column: ColumnState = {"name": name, "categories": categories, "engine": state, "leaf_bins": leaf_bins,
                           "special_values": specials, "category_ranks": None if ranks is None else ranks.tolist(),
                           "count": summary["count"], "weight": summary["weight"], "stats": summary["stats"],
                           "predictions": summary["predictions"]}
    return FittedColumn(column, engine)


def bin_sums(bins, n_bins, target, weights, num_classes):
    """{"count", "weight", "stats"} of the training rows per bin, summed in row order
    by the engine (see fit_column for the stats)."""
    return _engine.summarise_bins(bins, n_bins, target, weights, num_classes or 0)


def merged_summary(leaf_summary, route, n_bins):
    """{"count", "weight", "stats"} of n_bins bins made of whole leaves (route: the bin
    of each leaf, the missing-value bin last), added up from the leaves'."""
    merged = {}
    for key, values in leaf_summary.items():
        sums = np.zeros((n_bins,) + values.shape[1:], dtype=values.dtype)
        np.add.at(sums, route, values)
        merged[key] = sums
    return merged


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
    """The prediction from every training row, for the bins that hold no weight. It is
    the same for every column of a fit, so one object serves them all and computes it
    once, on whichever thread asks first."""

    def __init__(self, rows, criterion, num_classes):
        self._rows = rows
        self._rule = criterion, num_classes
        self._lock = threading.Lock()
        self._value = None

    def __call__(self):
        with self._lock:
            if self._value is None:
                self._value = row_prediction(self._rows.target, self._rows.weights, *self._rule)
            return self._value


def predictions(n_bins, bin_prediction, leaf_bins, leaf_prediction, weight):
    """The prediction of every bin, class codes (int64) or values (float64): a tree
    bin that is one leaf with weight keeps its leaf's (leaf_prediction, the engine's);
    a merged bin, a special value's bin, the missing-value bin and a bin without
    weight predict from their rows or every row (see prediction_of_bins)."""
    out = np.zeros(n_bins, dtype=np.int64 if leaf_prediction.dtype.kind == "u" else np.float64)
    single = (np.bincount(leaf_bins, minlength=n_bins) == 1) & (weight > 0)
    leaf_of_bin = np.zeros(n_bins, dtype=np.int64)
    leaf_of_bin[leaf_bins] = np.arange(len(leaf_bins))
    out[single] = leaf_prediction[leaf_of_bin[single]]
    for b in np.flatnonzero(~single).tolist():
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
