"""The fitted state of a TreeBinner as plain data, its format version and its checks.

The fitted state is a dict:

    n_features_in     int
    feature_names_in  list of str, or None when X had no column names
    classes           NumPy array of the class labels (classification), or None
    event_class       the code of the event class in classes (classification), or None
    columns           one dict per column of X, in order:
        name                str
        categories          list of str/int/float/bool (categorical column), or None
        category_ranks      a "grouped" categorical column: the rank of each category
                            in target order, the value its tree splits; else None
        engine              the engine's state of the column's tree (numeric or
                            grouped column: one feature read from column 0 of an
                            (n, 1) array; chain column: one indicator per category,
                            in order)
        leaf_bins           the bin of each leaf of that tree (int64): the bins are
                            runs of leaves in value order for a numeric column, any
                            groups of leaves for a categorical one
        special_values      numbers with a bin of their own (numeric column), after
                            the tree's bins, in this order
        count, weight       per bin, the missing-value bin last: training rows and
                            their weight (int64, float64)
        stats               per bin: class weights (classification) or the sum of
                            w*y and the sum of w*(y - bin mean)^2 (regression)
        predictions         per bin: a class code (int64) or a value (float64)

check_fitted refuses anything malformed with a ValueError naming the field, and
rebuilds the engines through the engine's own validating constructor, so a damaged
or hostile state never reaches the core. Every number is range-checked.

The column keeps every per-bin number the layer reads; the engine's state is the
tree's own record, which the layer reads only through _engines (the routing of
values, the leaves' thresholds and predictions). How a state is saved, and its
format number, are _persistence's.
"""

import math
from typing import Any, NamedTuple

import numpy as np

from ._column_state import ColumnState, FittedColumn
from ._columns import CATEGORY_TYPES
from ._engines import engine_class, misread_column, restore_engine
from ._targets import CLASSIFICATION

# Class label dtypes that a JSON list can carry back: bool, integers, floats, strings, objects.
LABEL_KINDS = "biufUO"
# The widest text dtype of class labels that may be wider than its longest label (y may
# be a slice of an array of longer labels, and its width is the predictions'): wider
# than both, a saved dtype is refused before any array of it is made.
MAX_SPARE_LABEL_WIDTH = 64


class StateError(ValueError):
    """A malformed state, with the path of the offending field."""

    def __init__(self, path, problem):
        super().__init__(f"Invalid TreeBinner state: {path}: {problem}")


class Model(NamedTuple):
    """A checked fitted state and the engine of each of its columns."""

    state: dict[str, Any]
    engines: list[Any]


def check_column(column, j, name, criterion, num_classes):
    """Column j of a fitted state, named name, checked as check_fitted checks it: a FittedColumn."""
    return FittedColumn(*_check_column(column, f"columns[{j}]", name, criterion, num_classes))


def check_fitted(fitted, criterion):
    """The Model of a fitted state: every array in its dtype, and the engine of each
    column (columns given as FittedColumn, of the expected names, are a fit's own and
    taken as they are). Raises StateError (a ValueError) when anything is malformed."""
    keys = ("n_features_in", "feature_names_in", "classes", "event_class", "columns")
    fitted = expect_dict(fitted, "fitted", keys)
    n_features = fitted["n_features_in"]
    if type(n_features) is not int or n_features < 1:
        raise StateError("n_features_in", f"expected a positive int, got {n_features!r}")
    names = fitted["feature_names_in"]
    if names is not None:
        names = list(names) if isinstance(names, (list, tuple, np.ndarray)) else names
        if not isinstance(names, list) or len(names) != n_features or not all(isinstance(n, str) for n in names):
            raise StateError("feature_names_in", f"expected None or {n_features} strings")
    classification = criterion in CLASSIFICATION
    classes = _check_classes(fitted["classes"], classification)
    num_classes = len(classes) if classification else 0
    event_class = fitted["event_class"]
    if classification and (type(event_class) is not int or not 0 <= event_class < num_classes):
        raise StateError("event_class", f"expected a class code in [0, {num_classes}), got {event_class!r}")
    if not classification and event_class is not None:
        raise StateError("event_class", "a regression criterion has no event class")
    columns = fitted["columns"]
    if not isinstance(columns, (list, tuple)) or len(columns) != n_features:
        raise StateError("columns", f"expected a list of {n_features} columns")
    expected_names = names or [f"x{j}" for j in range(n_features)]
    checked, engines = [], []
    for j, column in enumerate(columns):
        if not (isinstance(column, FittedColumn) and column.state["name"] == expected_names[j]):
            column = check_column(column, j, expected_names[j], criterion, num_classes)
        column, engine = column
        checked.append(column)
        engines.append(engine)
    state = {"n_features_in": n_features, "feature_names_in": names, "classes": classes, "event_class": event_class,
             "columns": checked}
    return Model(state, engines)


def _check_classes(classes, classification):
    if not classification:
        if classes is not None:
            raise StateError("classes", "a regression criterion has no classes")
        return None
    if not isinstance(classes, np.ndarray):
        raise StateError("classes", "expected a NumPy array of class labels")
    if classes.ndim != 1 or len(classes) < 2 or classes.dtype.kind not in LABEL_KINDS:
        raise StateError("classes", f"expected at least 2 labels of a plain dtype, got {classes!r}")
    if classes.dtype.kind == "O" and not all(isinstance(c, CATEGORY_TYPES) for c in classes):
        raise StateError("classes", "object labels must be str, int, float or bool")
    if len(set(classes.tolist())) != len(classes):
        raise StateError("classes", "labels must be distinct")
    if any(isinstance(c, float) and not math.isfinite(c) for c in classes.tolist()):
        raise StateError("classes", "labels must not be NaN or infinite")
    return classes


def _check_column(column: Any, path: str, name: str, criterion: str,
                  num_classes: int) -> tuple[ColumnState, Any]:
    keys = ("name", "categories", "category_ranks", "engine", "leaf_bins", "special_values", "count", "weight",
            "stats", "predictions")
    column = expect_dict(column, path, keys)
    if column["name"] != name:
        raise StateError(f"{path}.name", f"expected {name!r}, got {column['name']!r}")
    categories = column["categories"]
    categorical = categories is not None
    if categorical:
        categories = _check_categories(categories, f"{path}.categories")
    ranks = _check_ranks(column["category_ranks"], categories, f"{path}.category_ranks")
    chain = categorical and ranks is None
    classification = criterion in CLASSIFICATION
    engine_type = engine_class(chain, criterion)
    engine_state = _check_engine_state(column["engine"], f"{path}.engine", engine_type)
    if engine_state.get("criterion") != criterion:
        raise StateError(f"{path}.engine.criterion", f"expected {criterion!r}, got {engine_state.get('criterion')!r}")
    # A tree keeps the classes up to the largest one its rows carry: fewer when the top
    # classes come only with rows of weight 0, which take no part.
    engine_classes = engine_state.get("num_classes")
    if classification and not (type(engine_classes) is int and 1 <= engine_classes <= num_classes):
        raise StateError(f"{path}.engine.num_classes", f"expected an int in [1, {num_classes}]")
    try:
        engine = restore_engine(engine_type, engine_state)
    except (ValueError, TypeError, KeyError) as error:
        raise StateError(f"{path}.engine", str(error)) from error
    misread = misread_column(engine_state, chain, len(categories or ()))
    if misread is not None:
        raise StateError(f"{path}.engine.{misread[0]}", misread[1])
    leaf_bins = _check_leaf_bins(column["leaf_bins"], engine.num_leaves, categorical, f"{path}.leaf_bins")
    specials = _check_special_values(column["special_values"], categorical, f"{path}.special_values")
    n_bins = int(leaf_bins.max()) + 1 + len(specials) + 1
    width = num_classes if classification else 2
    checked: ColumnState = {
        "name": name,
        "categories": categories,
        "category_ranks": ranks,
        "engine": engine_state,
        "leaf_bins": leaf_bins,
        "special_values": specials,
        "count": _statistics(column["count"], np.int64, f"{path}.count", (n_bins,)),
        "weight": _statistics(column["weight"], np.float64, f"{path}.weight", (n_bins,)),
        "stats": _statistics(column["stats"], np.float64, f"{path}.stats", (n_bins, width), signed=not classification),
        "predictions": _check_predictions(column["predictions"], num_classes, n_bins, f"{path}.predictions"),
    }
    if not classification:
        finite(checked["stats"][:, 1], f"{path}.stats", signed=False)  # sums of w*(y - mean)^2
    return checked, engine


def _check_leaf_bins(value, n_leaves, categorical, path):
    """The bin of each leaf: every bin 0..K-1 has a leaf, and a numeric column's bins
    are runs of consecutive leaves."""
    leaf_bins = as_numbers(value, np.int64, path, (n_leaves,))
    if not leaf_bins.size or not 0 <= leaf_bins.min() <= leaf_bins.max() < n_leaves:
        raise StateError(path, f"expected bins numbered from 0, fewer than the {n_leaves} leaves")
    if (np.bincount(leaf_bins) == 0).any():
        raise StateError(path, "expected bins numbered 0, 1, ... each holding a leaf")
    if not categorical and (np.diff(leaf_bins) < 0).any():
        raise StateError(path, "expected the bins of a numeric column in leaf order")
    return leaf_bins


def _check_ranks(value, categories, path):
    """None, or for a grouped categorical column one rank per category: every rank
    0..R-1 held by some category."""
    if value is None:
        return None
    if categories is None:
        raise StateError(path, "a numeric column has no category ranks")
    ranks = as_numbers(value, np.int64, path, (len(categories),))
    if not 0 <= ranks.min() <= ranks.max() < len(categories) or (np.bincount(ranks) == 0).any():
        raise StateError(path, "expected ranks numbered 0, 1, ... each held by a category")
    return ranks.tolist()


def _check_special_values(value, categorical, path):
    if not isinstance(value, (list, tuple)):
        raise StateError(path, "expected a list of numbers")
    if categorical and value:
        raise StateError(path, "a categorical column has no special values")
    if not all(type(v) in (int, float) for v in value):
        raise StateError(path, "expected numbers other than NaN")
    specials = as_numbers(value, np.float64, path, (len(value),)).tolist()
    if any(math.isnan(v) for v in specials):
        raise StateError(path, "expected numbers other than NaN")
    if len(set(np.asarray(specials, dtype=np.float32).tolist())) != len(specials):
        raise StateError(path, "expected numbers distinct in float32")
    return specials


def _check_predictions(value, num_classes, n_bins, path):
    if num_classes:
        codes = as_numbers(value, np.int64, path, (n_bins,))
        if ((codes < 0) | (codes >= num_classes)).any():
            raise StateError(path, f"expected class codes in [0, {num_classes})")
        return codes
    return _statistics(value, np.float64, path, (n_bins,), signed=True)


def _check_categories(categories, path):
    if not isinstance(categories, (list, tuple)) or not categories:
        raise StateError(path, "expected a non-empty list")
    for value in categories:
        if not isinstance(value, CATEGORY_TYPES) or (isinstance(value, float) and math.isnan(value)):
            raise StateError(path, f"a category must be a str, int, float or bool (not NaN), got {value!r}")
    if len(set(categories)) != len(categories):
        raise StateError(path, "categories must be distinct")
    return list(categories)


def _check_engine_state(state, path, engine):
    """The engine's state with its arrays in the engine's dtypes and its predictions,
    weights and statistics finite (weights, and the missing-value bin's class weights,
    not negative); the engine itself checks their shapes and the tree when the
    column's engine is rebuilt from it. A leaf's statistics may be a rounding below
    zero, since the engine subtracts them from its ancestors': the agreement with
    the column's own (never negative) bounds them."""
    if not isinstance(state, dict):
        raise StateError(path, "expected a dict")
    if "format_version" in state:
        raise StateError(f"{path}.format_version", "a saved binner's format number is its trees' too: none here")
    if state.get("kind") != engine.KIND:
        raise StateError(f"{path}.kind", f"expected {engine.KIND!r}, got {state.get('kind')!r}")
    classification = engine.KIND.endswith("classification")
    converted = {key: as_numbers(state[key], np.dtype(dtype), f"{path}.{key}")
                 for key, dtype in engine.STATE_FIELDS.items() if dtype and key in state}
    signed = {"predictions": True, "bin_weights": False, "bin_stats": True, "missing_stats": not classification}
    for key in signed.keys() & converted.keys():
        finite(converted[key], f"{path}.{key}", signed[key])
    return {**state, **converted}


def as_numbers(value, dtype, path, shape=None):
    """value (a list or an array of real numbers) as an array of dtype, refused when
    its numbers are of another kind (floats for integers), outside the range of dtype
    or its shape differs."""
    integral = np.dtype(dtype).kind in "iu"
    try:
        array = np.asarray(value)
    except ValueError as error:
        raise StateError(path, f"not a rectangular array of numbers ({error})") from error
    if array.dtype.kind == "O" and array.size and all(type(v) in (int, float) for v in array.flat):
        # A JSON int may have any size: past 64 bits NumPy keeps Python objects.
        if integral:
            raise StateError(path, f"holds integers outside the range of {np.dtype(dtype).name}")
        try:
            array = np.array([float(v) for v in array.flat]).reshape(array.shape)
        except OverflowError:
            raise StateError(path, "holds numbers outside the range of float64") from None
    if array.size == 0 and shape is not None and math.prod(shape) == 0:
        array = array.reshape(shape)  # an empty list stands for an empty array of any shape
    if array.size and array.dtype.kind not in ("iu" if integral else "iuf"):
        raise StateError(path, f"expected {'integers' if integral else 'real numbers'}, got dtype {array.dtype}")
    if shape is not None and array.shape != shape:
        raise StateError(path, f"expected shape {shape}, got {array.shape}")
    if integral and array.size and (array.min() < np.iinfo(dtype).min or array.max() > np.iinfo(dtype).max):
        raise StateError(path, f"holds integers outside the range of {np.dtype(dtype).name}")
    with np.errstate(over="ignore"):
        converted = array.astype(dtype)
    if not integral and (np.isinf(converted) & np.isfinite(array)).any():
        raise StateError(path, f"holds numbers outside the range of {np.dtype(dtype).name}")
    return converted


def _statistics(value, dtype, path, shape, signed=False):
    """Per-bin statistics of our own: finite, and not negative unless signed."""
    return finite(as_numbers(value, dtype, path, shape), path, signed)


def finite(array, path, signed):
    """array, refused when it holds NaN or infinities, or negative numbers unless signed."""
    if not np.isfinite(array).all():
        raise StateError(path, "holds NaN or infinite numbers")
    if not signed and (array < 0).any():
        raise StateError(path, "holds negative numbers")
    return array


def expect_dict(value, path, keys):
    if not isinstance(value, dict):
        raise StateError(path, "expected a dict")
    missing = [key for key in keys if key not in value]
    if missing:
        raise StateError(path, f"missing {', '.join(missing)}")
    return value


