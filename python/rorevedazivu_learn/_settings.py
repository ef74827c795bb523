"""What fitting a column needs besides its data, from a binner's parameters and what
fit has learnt of X and y: the criterion, the tree's limits, the constraints of the
bins, the special values of each column and the event class. Checks that depend on
the data (a trend against several classes, an event class that is not a label, a
special value for a column that is not numeric) are made here, before any column is
fitted."""

import math
import sys
import warnings
from numbers import Integral, Real

import numpy as np

from ._merge import MAX_CANDIDATES, MAX_SEARCH_LEAVES
from ._targets import CLASSIFICATION

# The largest limit the engine takes (its sizes are 64-bit unsigned) and the largest
# weight or gain (a double): the binner's parameter constraints stop there.
MAX_ENGINE_SIZE = 2**64 - 1
MAX_FLOAT = sys.float_info.max


def fit_settings(binner, classes, names, flags):
    """The keyword arguments of fit_column shared by every column of a fit. classes:
    the class labels (None for regression); names and flags: the column names and
    whether each is categorical."""
    classification = binner.criterion in CLASSIFICATION
    if binner.output == "woe":
        check_woe_target(binner.criterion, classes)
    return {
        "criterion": binner.criterion,
        "num_classes": len(classes) if classification else 0,
        "limits": limit_settings(binner),
        "method": categorical_method(binner.categorical_method, classes),
        "constraints": constraints(binner, classes),
        "special_values": special_values(binner.special_values, names, flags),
        "event_class": event_class(binner.pos_label, classes),
    }


def limit_settings(binner):
    """The tree's limits from the binner's parameters, in the engine's terms (0 for no
    limit; min_leaf_size may still be a fraction of the rows, min_leaf_weight is still
    the fraction of the tree's weight)."""
    return {
        "min_leaf_size": binner.min_samples_leaf,
        "min_leaf_weight": float(binner.min_weight_fraction_leaf),
        "min_gain_split": float(binner.min_gain),
        "max_depth": int(binner.max_depth or 0),
        "max_leaf_nodes": int(binner.max_leaf_nodes or 0),
    }


def tree_limits(limits, tree_weights, constraints):
    """The engine's limits for a tree over the rows of tree_weights (their weights): a
    fractional min_leaf_size as a count of those rows (rounded up, at least 1),
    min_leaf_weight as that fraction of their weight, and at most MAX_CANDIDATES
    leaves for the constrained search of a tree without a leaf limit."""
    leaves = limits["max_leaf_nodes"]
    if constraints is not None and leaves == 0:
        leaves = MAX_CANDIDATES
    weight = limits["min_leaf_weight"] * float(tree_weights.sum(dtype=np.float64))
    return {**limits, "min_leaf_size": min_leaf_count(limits["min_leaf_size"], len(tree_weights)),
            "min_leaf_weight": weight, "max_leaf_nodes": leaves}


def min_leaf_count(min_samples_leaf, n_tree_rows):
    """min_samples_leaf as a count of rows: an int as it is, a fraction of the rows
    that enter the tree rounded up (at least 1)."""
    if isinstance(min_samples_leaf, Integral):
        return int(min_samples_leaf)
    return max(1, math.ceil(float(min_samples_leaf) * n_tree_rows))


def constraints(binner, classes):
    """The limits of the constrained search, or None when no limit is set."""
    given = {
        "trend": binner.monotonic_trend,
        "max_bins": binner.max_n_bins,
        "min_bin_size": binner.min_bin_size,
        "min_events": binner.min_bin_n_event,
        "min_non_events": binner.min_bin_n_nonevent,
    }
    if all(value is None for value in given.values()):
        return None
    if (binner.max_leaf_nodes or 0) > MAX_SEARCH_LEAVES:
        raise ValueError(
            f"With monotonic_trend, max_n_bins, min_bin_size, min_bin_n_event or min_bin_n_nonevent set, "
            f"max_leaf_nodes may be at most {MAX_SEARCH_LEAVES} (the exact search over the tree's bins takes memory "
            f"that grows with the square of their number); got {binner.max_leaf_nodes}."
        )
    if given["trend"] is not None and classes is not None and len(classes) > 2:
        raise ValueError(
            f"monotonic_trend={given['trend']!r} needs a binary or real target: an event rate or a mean that can "
            f"rise and fall; this target has {len(classes)} classes. The other limits apply to several classes."
        )
    for key, parameter in (("min_events", "min_bin_n_event"), ("min_non_events", "min_bin_n_nonevent")):
        value = given[key]
        if value is None:
            continue
        if classes is None:
            raise ValueError(f"{parameter} counts the weight of events and non-events: it needs class labels, "
                             "while this criterion bins a real target.")
        given[key] = float(value)
    return given


def categorical_method(method, classes):
    """"grouped" or "chain": "auto" groups by target order where there is one (a
    binary or real target) and chains categories for several classes."""
    several = classes is not None and len(classes) > 2
    if method == "auto":
        return "chain" if several else "grouped"
    if method == "grouped" and several:
        raise ValueError(
            f"categorical_method='grouped' orders categories by event rate or mean, which {len(classes)} classes do "
            "not have; use 'chain' (or 'auto', which chains for several classes)."
        )
    return method


def check_woe_target(criterion, classes):
    """output="woe" needs two classes: refused at fit rather than at the first transform."""
    if classes is None:
        raise ValueError(
            f"output='woe' needs a binary classification target, while criterion={criterion!r} bins a real one. "
            "Use output='index' or 'prediction', or a classification criterion ('gini', 'entropy')."
        )
    if len(classes) != 2:
        raise ValueError(
            f"output='woe' needs a binary target; y has {len(classes)} classes {classes.tolist()!r}. "
            "Use output='index' or 'prediction'."
        )


def event_class(pos_label, classes):
    """The code of the event class among the sorted classes: pos_label's, or the
    second class when it is None. None for regression. Two text labels without
    pos_label warn: unlike 0/1 or False/True, neither is the event by its name."""
    if classes is None:
        if pos_label is not None:
            raise ValueError("pos_label chooses the event class of class labels; this criterion bins a real target.")
        return None
    if pos_label is None:
        labels = classes.tolist()
        if len(labels) == 2 and any(isinstance(label, str) for label in labels):
            warnings.warn(
                f"pos_label is not set: {labels[1]!r}, the second of the classes {labels!r} in sorted order, is "
                f"taken as the event of event rates, WoE and IV. Pass pos_label={labels[1]!r} (or "
                f"pos_label={labels[0]!r}) to choose the event and silence this warning.",
                UserWarning, stacklevel=2)
        return 1
    matches = [code for code, label in enumerate(classes.tolist()) if label == pos_label]
    if len(matches) != 1:
        raise ValueError(f"pos_label={pos_label!r} is not one of the classes {classes.tolist()!r}.")
    return int(matches[0])


def special_values(spec, names, flags):
    """Per numeric column name, its special values as floats: spec is None, numbers
    for every numeric column, or a dict from column name to numbers."""
    if spec is None:
        return {}
    if isinstance(spec, dict):
        unknown = [key for key in spec if key not in names]
        if unknown:
            raise ValueError(f"special_values names columns {unknown!r}, which X does not have; its columns are "
                             f"{names!r}.")
        categorical = [key for key in spec if flags[names.index(key)] and len(_numbers(spec[key], key))]
        if categorical:
            raise ValueError(f"special_values names categorical columns {categorical!r}; special values are numbers "
                             "of numeric columns (a category is binned by itself already).")
        return {key: _numbers(values, key) for key, values in spec.items()}
    values = _numbers(spec, None)
    return {name: values for name, flag in zip(names, flags) if not flag}


def _numbers(values, column):
    """values as a list of distinct floats (+-inf allowed, not NaN, distinct in the
    float32 precision values are binned in)."""
    where = "special_values" if column is None else f"special_values[{column!r}]"
    items = list(np.ravel(values)) if isinstance(values, (list, tuple, np.ndarray)) else [values]
    if not all(isinstance(v, Real) and not isinstance(v, (bool, np.bool_)) for v in items):
        raise ValueError(f"{where} must hold numbers, got {values!r}.")
    try:
        floats = [float(v) for v in items]
    except OverflowError:
        raise ValueError(f"{where} holds a number beyond the range of floats.") from None
    if any(math.isnan(v) for v in floats):
        raise ValueError(f"{where} holds NaN, which is a missing value: it has the missing-value bin already.")
    if len(set(np.asarray(floats, dtype=np.float32).tolist())) != len(floats):
        raise ValueError(f"{where} holds values that are equal in float32, the precision values are binned in: "
                         f"{values!r}.")
    return floats
