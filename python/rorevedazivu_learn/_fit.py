"""Fitting one column: plain arrays in, plain data out.

fit_column depends on nothing but its arguments (no estimator, no DataFrame), so the
same function can run on any worker that has the column, the target and the weights.
"""

import numpy as np

from . import _engine
from ._routing import category_bins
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


def fit_column(values, target, weights, *, name, criterion, num_classes, limits, n_categories=None):
    """Bins one column and returns its fitted state as plain data.

    values: float32 (n, 1) for a numeric column; for a categorical column the int64
    category code of each row (-1 when missing) and n_categories. target: uint64
    class codes (num_classes of them) or float32 values; weights: float32.
    limits: the engine's min_leaf_size, min_gain_split, max_depth, max_leaf_nodes.

    Returns {"engine": the engine's state, "count", "weight", "stats" per bin (the
    missing-value bin last), "missing_prediction"}; stats are the class weights
    (classification) or the sum of w*y and the sum of w*(y - bin mean)^2 (regression),
    summed over the training rows of each bin.
    """
    categorical = n_categories is not None
    engine = engine_class(categorical, criterion)(criterion)
    labels = (num_classes,) if criterion in CLASSIFICATION else ()
    if categorical:
        present = values >= 0
        if not present.any():
            raise ValueError(f"Column {name!r} has no category: every value is missing.")
        # Rows without a category stay out of training: the engine would put them in
        # the rest bin, while they belong to the missing-value bin.
        onehot = np.zeros((int(present.sum()), n_categories), dtype=np.float32)
        onehot[np.arange(len(onehot)), values[present]] = 1.0
        features = np.arange(n_categories, dtype=np.uint64)
        engine.train(onehot, features, target[present], *labels, **limits, sample_weight=weights[present])
        del onehot
        state = engine.get_state()
        bins = category_bins(state, n_categories)[values]
    else:
        if not np.isfinite(values).any():
            raise ValueError(f"Column {name!r} has no finite value to bin.")
        engine.train(values, np.zeros(1, dtype=np.uint64), target, *labels, **limits, sample_weight=weights)
        state = engine.get_state()
        bins = engine.transform(values).astype(np.int64)
    n_bins = len(state["predictions"]) + 1
    return {"engine": state, **summarise(bins, n_bins, target, weights, criterion, num_classes)}


def summarise(bins, n_bins, target, weights, criterion, num_classes):
    """Per-bin count, weight and stats of the training rows, and the prediction of the
    missing-value bin (the last): from its own rows when they carry weight, else from
    every row."""
    count = np.bincount(bins, minlength=n_bins).astype(np.int64)
    weight = np.bincount(bins, weights, minlength=n_bins)
    missing = bins == n_bins - 1
    if not weight[-1] > 0:
        missing = slice(None)
    if num_classes:
        codes = target.astype(np.int64)
        stats = np.bincount(bins * num_classes + codes, weights, minlength=n_bins * num_classes)
        stats = stats.reshape(n_bins, num_classes)
        missing_weights = np.bincount(codes[missing], weights[missing], minlength=num_classes)
        # argmax takes the first of equal weights: the lowest label on ties.
        prediction = int(np.argmax(missing_weights))
    else:
        values = target.astype(np.float64)
        sums = np.bincount(bins, weights * values, minlength=n_bins)
        means = np.divide(sums, weight, out=np.zeros(n_bins), where=weight > 0)
        spread = np.bincount(bins, weights * (values - means[bins]) ** 2, minlength=n_bins)
        stats = np.column_stack([sums, spread])
        average = weighted_median if criterion == "absolute_error" else weighted_mean
        prediction = average(values[missing], weights[missing])
    return {"count": count, "weight": weight, "stats": stats, "missing_prediction": prediction}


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
