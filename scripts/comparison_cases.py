"""The random training cases of compare_builds.py. A case is a spec of plain values (a seed, a
criterion and the kinds of data and limits drawn from the seed); make_case regenerates its data
from the spec alone, so each build's process builds the same arrays without receiving them."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from harness import continuous_data

CLASSIFICATION = ("gini", "entropy")
REGRESSION = ("squared_error", "absolute_error")
CRITERIA = CLASSIFICATION + REGRESSION

VALUE_KINDS = ("continuous", "ties", "integer", "duplicated", "ulps", "with_nan")
# Large cases also draw the benchmark data users bin most (bench/harness.py).
LARGE_VALUE_KINDS = VALUE_KINDS + ("harness",)
TARGET_KINDS = ("noise", "offset", "tiny", "huge", "nan", "integer", "step", "trend", "constant", "outliers")
LABEL_KINDS = ("steps", "balanced", "rare", "one_class")
WEIGHT_KINDS = ("none", "ones", "whole", "fraction", "zeros", "huge", "mixed")
# Rows with one category each (what train_codes also trains on), or some with a second one.
INDICATOR_KINDS = ("one_hot", "multi_hot")
# How the indicator columns are listed: in order, shuffled, one listed twice, or all but an
# extra column of noise that training must not read.
FEATURE_KINDS = ("all", "shuffled", "repeated", "extra_column")

# Absolute error grows an unlimited tree slowly: large cases without a leaf limit stay below this.
ABSOLUTE_ERROR_UNLIMITED_ROWS = 300_000

# Routed by every model besides fresh values: missing, infinite, signed zeros, extremes.
SPECIAL_VALUES = np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, 1e-45, -1e-45, 3.4028235e38, -3.4028235e38],
                          np.float32)


def case_spec(seed, criterion, large):
    """The kinds of a case; the same seed gives the same rows, values, weights and limits
    under every criterion."""
    rng = np.random.default_rng(seed)
    if large:
        rows = int(rng.choice([100_000, 300_000, 1_000_000]))
        values = str(rng.choice(LARGE_VALUE_KINDS))
        categories = int(rng.choice([2, 5, 8]))
    else:
        rows = int(rng.choice([2, 5, 17, 64, 65, 130, 300, 1000, 3000, 5000]))
        values = str(rng.choice(VALUE_KINDS))
        categories = int(rng.choice([1, 2, 3, 5, 8, 20, 50]))
    spec = {
        "seed": seed,
        "criterion": criterion,
        "large": large,
        "rows": rows,
        "values": values,
        "weights": str(rng.choice(WEIGHT_KINDS)),
        "min_leaf": int(rng.choice([1, 1, 1, 2, 3, 5, 10, 50])),
        "max_leaves": int(rng.choice([0, 0, 2, 3, 8, 32, 64])),
        "max_depth": int(rng.choice([0, 0, 0, 1, 3, 6])),
        "min_gain": float(rng.choice([0.0, 0.0, 0.0, 1e-7])),
        "categories": categories,
        "indicators": str(rng.choice(INDICATOR_KINDS)),
        "features": str(rng.choice(FEATURE_KINDS)),
    }
    if criterion in CLASSIFICATION:
        # 2 and 3 classes take the fast searches, 1 (one label) and 4 or more the generic one;
        # spare classes above every label must change nothing.
        spec["classes"] = int(rng.choice([2, 2, 3, 3, 4, 7]))
        spec["labels"] = str(rng.choice(LABEL_KINDS))
        spec["spare_classes"] = int(rng.choice([0, 0, 0, 2]))
    else:
        spec["targets"] = str(rng.choice(TARGET_KINDS))
    if values == "harness":
        spec.update({"classes": 3, "labels": "harness"} if criterion in CLASSIFICATION else {"targets": "harness"})
    if criterion == "absolute_error" and spec["max_leaves"] == 0:
        spec["rows"] = min(rows, ABSOLUTE_ERROR_UNLIMITED_ROWS)
    return spec


def make_values(kind, n, rng):
    if kind in ("continuous", "harness"):
        return (rng.standard_normal(n) * 10).astype(np.float32)
    if kind == "ties":
        return np.round(rng.standard_normal(n) * 3, 1).astype(np.float32)
    if kind == "integer":
        return rng.integers(0, max(2, n // 10), n).astype(np.float32)
    if kind == "duplicated":
        return np.repeat(rng.random(n // 4 + 1).astype(np.float32), 4)[:n].copy()
    if kind == "ulps":
        # Neighbours 0 to 3 float32 steps apart: near 0.5 and 1 a step is about the tolerance
        # within which the splitter keeps two values together, near 100 far above it.
        anchor = np.array(rng.choice([0.5, 1.0, 100.0]), np.float32).view(np.int32)
        return rng.permutation(anchor + np.cumsum(rng.integers(0, 4, n), dtype=np.int32)).view(np.float32)
    values = (rng.random(n) * 100).astype(np.float32)
    values[rng.random(n) < 0.1] = np.nan
    return values


def value_ranks(values):
    """Each row's rank in value order scaled to [0, 1] (NaN as 0): what targets, labels and
    categories follow."""
    n = len(values)
    return np.argsort(np.argsort(np.nan_to_num(values), kind="stable"), kind="stable") / max(1, n - 1)


def make_targets(kind, order, rng):
    n = len(order)
    noise = rng.standard_normal(n)
    if kind == "noise":
        y = noise
    elif kind == "offset":
        y = 1e6 + 0.01 * noise + (order > 0.5) * 0.05
    elif kind == "tiny":
        y = 1e-5 * (noise + 3 * (order > 0.3))
    elif kind == "huge":
        y = 1e30 * (noise + 3 * (order > 0.6))
    elif kind == "nan":
        y = noise + 5 * (order > 0.5)
        y[rng.random(n) < 0.05] = np.nan
    elif kind == "integer":
        y = rng.integers(-3, 4, n) + 2 * np.floor(order * 3)
    elif kind == "step":
        y = np.array([0.0, 10.0, 30.0])[np.minimum((order * 3).astype(int), 2)] + 3 * noise
    elif kind == "trend":
        y = 50 * np.sin(3 * order) + noise
    elif kind == "constant":
        y = np.full(n, 0.1 + 1e6 * (rng.random() < 0.5))
    else:
        y = noise
        y[rng.random(n) < 0.01] = 1e4
    return y.astype(np.float32)


def make_labels(kind, classes, order, rng):
    n = len(order)
    if kind == "steps":
        # One class per stretch of values, a fifth of the labels redrawn at random.
        labels = np.minimum((order * classes).astype(int), classes - 1)
        redrawn = rng.random(n) < 0.2
        labels[redrawn] = rng.integers(0, classes, redrawn.sum())
    elif kind == "balanced":
        labels = rng.integers(0, classes, n)
    elif kind == "rare":
        # Class 0 almost everywhere; the others rare, a little less so in the top fifth.
        labels = np.zeros(n, np.int64)
        rare = rng.random(n) < 0.01 + 0.05 * (order > 0.8)
        labels[rare] = rng.integers(1, classes, rare.sum())
    else:
        labels = np.full(n, rng.choice([0, classes - 1]))
    return labels.astype(np.uint64)


def make_weights(kind, n, rng):
    if kind == "none":
        return None
    if kind == "ones":
        return np.ones(n, np.float32)
    if kind == "whole":
        return rng.integers(0, 5, n).astype(np.float32)
    if kind == "fraction":
        return (rng.random(n) * 3).astype(np.float32)
    if kind == "zeros":
        return np.where(rng.random(n) < 0.5, 0, 1 + rng.random(n)).astype(np.float32)
    if kind == "huge":
        return (rng.random(n) * 1e30).astype(np.float32)
    return np.exp(rng.uniform(-30, 30, n)).astype(np.float32)


def make_codes(categories, values, order, rng):
    """One category per row in [0, categories), -1 (none) where the value is missing and for a
    few rows more. The categories follow stretches of values in a random order, so the targets
    depend on them; the last quarter of the categories never occurs."""
    seen = max(1, categories - categories // 4)
    codes = rng.permutation(seen)[np.minimum((order * seen).astype(int), seen - 1)].astype(np.int64)
    codes[np.isnan(values) | (rng.random(len(values)) < 0.03)] = -1
    return codes


def indicator_matrix(kind, codes, width, rng):
    """Rows of 0/1 indicators over width columns, the one of each row's code set (none for -1);
    multi_hot gives about one row in six a second indicator."""
    n = len(codes)
    X = np.zeros((n, width), np.float32)
    coded = codes >= 0
    X[np.flatnonzero(coded), codes[coded]] = 1
    if kind == "multi_hot":
        second = np.flatnonzero(rng.random(n) < 0.15)
        X[second, rng.integers(0, width, len(second))] = 1
    return X


def indicator_features(kind, categories, rng):
    """The columns of the indicator matrix and the features to train on."""
    if kind == "shuffled":
        return categories, rng.permutation(categories)
    if kind == "repeated":
        features = np.arange(categories)
        return categories, np.append(features, rng.choice(features))
    if kind == "extra_column":
        return categories + 1, np.arange(categories)
    return categories, np.arange(categories)


def value_probe(kind, values, rng):
    """New values to route: fresh ones of the same kind, training values and their float32
    neighbours on either side (where thresholds lie), and the special values."""
    m = min(len(values), 4096)
    known = rng.choice(values, m)
    probe = [make_values(kind, m, rng), known, np.nextafter(known, np.float32(np.inf)),
             np.nextafter(known, np.float32(-np.inf)), SPECIAL_VALUES]
    return np.concatenate(probe).astype(np.float32).reshape(-1, 1)


def indicator_probe(kind, categories, width, rng):
    """New rows to route: codes of every category, seen in training or not, and none; the
    second indicators of kind; and a row of NaN."""
    m = min(4096, 64 * (categories + 1))
    rows = indicator_matrix(kind, rng.integers(-1, width, m), width, rng)
    return np.vstack([rows, np.full((1, width), np.nan, np.float32)])


def make_target(spec, order, rng):
    if spec["criterion"] in REGRESSION:
        return make_targets(spec["targets"], order, rng)
    return make_labels(spec["labels"], spec["classes"], order, rng)


def make_case(spec):
    """The arrays of a case: X (rows x 1) and its probe for the one-feature models; codes,
    the indicator matrix, its features and probe for the indicator-group models; the targets
    (labels and their class count for classification) and the weights (None or float32)."""
    rng = np.random.default_rng(spec["seed"] + 1_000_003)
    n = spec["rows"]
    if spec["values"] == "harness":
        values, labels, targets = continuous_data(n, seed=spec["seed"])
        y = targets if spec["criterion"] in REGRESSION else labels
        order = value_ranks(values)
    else:
        values = make_values(spec["values"], n, rng)
        order = value_ranks(values)
        y = make_target(spec, order, rng)
    num_classes = spec["classes"] + spec["spare_classes"] if spec["criterion"] in CLASSIFICATION else None
    categories = spec["categories"]
    codes = make_codes(categories, values, order, rng)
    width, features = indicator_features(spec["features"], categories, rng)
    indicators = indicator_matrix(spec["indicators"], codes, width, rng)
    if spec["features"] == "extra_column":
        indicators[:, -1] = rng.random(n) < 0.5
    return {
        "X": values.reshape(-1, 1),
        "X_probe": value_probe(spec["values"], values, rng),
        "codes": codes,
        "categories": categories,
        "indicators": indicators,
        "features": features.astype(np.uint64),
        "indicator_probe": indicator_probe(spec["indicators"], categories, width, rng),
        "y": y,
        "num_classes": num_classes,
        "weights": make_weights(spec["weights"], n, rng),
    }
