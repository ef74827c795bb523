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

Format 1 had no leaf_bins (one bin per leaf), no special values, no grouped
columns and no event_class (the second class), and kept the tree bins' predictions in the engine's state with
missing_prediction beside them; upgrade reads it as format 2.

check_fitted refuses anything malformed with a ValueError naming the field, and
rebuilds the engines through the engine's own validating constructor, so a damaged
or hostile state never reaches the core. Every number is range-checked, and the
engine's per-leaf counts, weights, statistics and predictions, which the column
keeps per bin as well, must agree with the column's.

A saved binner (pickle, joblib or to_dict) carries beside the fitted state the field
"checksum": "sha256:" and the SHA-256 of the checked state's canonical bytes (see
state_checksum), the same whichever way the state was saved. A pickled state is
compared as it was read, before its fields are, a JSON one once its fields are
checked and converted; one that does not match is refused as damaged. A state saved
without it (before binners carried one) loads with the checks of its fields alone.

The JSON form (to_json / from_json) holds lists, str, int and float only: NumPy
arrays become lists, the class labels carry their dtype beside them, and the
thresholds of a numeric column leave out their last entry, always +inf, so that the
text is strict JSON (no Infinity).
"""

import hashlib
import json
import math
from typing import Any, NamedTuple

import numpy as np

from ._column_state import ColumnState
from ._columns import CATEGORY_TYPES
from ._fit import engine_class
from ._targets import CLASSIFICATION

FORMAT_VERSION = 2
READABLE_VERSIONS = (1, 2)

# Class label dtypes that a JSON list can carry back: bool, integers, floats, strings, objects.
LABEL_KINDS = "biufUO"
# The widest text dtype of class labels that may be wider than its longest label (y may
# be a slice of an array of longer labels, and its width is the predictions'): wider
# than both, a saved dtype is refused before any array of it is made.
MAX_SPARE_LABEL_WIDTH = 64
# How far the engine's sums over a bin's leaves may be from the column's: the same
# rows, summed in another order, of products made in float32 by the engine, within
# SUM_TOLERANCE of the bin's own magnitude; and within TOTAL_TOLERANCE of the whole
# column's, since the engine gets a leaf's sums by subtracting from its ancestors'
# (prefix sums, statistics moved from one side to the other), whose rounding is of
# the column's magnitude: a small leaf of a large column carries it whole.
SUM_TOLERANCE = 1e-6
TOTAL_TOLERANCE = 1e-9


class StateError(ValueError):
    """A malformed state, with the path of the offending field."""

    def __init__(self, path, problem):
        super().__init__(f"Invalid TreeBinner state: {path}: {problem}")


class CheckedColumn(NamedTuple):
    """A column state that passed check_column, with its engine: a fit checks each
    column on the thread that fitted it, and check_fitted takes it as it is."""

    state: ColumnState
    engine: Any


def check_column(column, j, name, criterion, num_classes):
    """Column j of a fitted state, named name, checked as check_fitted checks it."""
    return CheckedColumn(*_check_column(column, f"columns[{j}]", name, criterion, num_classes))


def check_fitted(fitted, criterion, checksum=None):
    """The fitted state with every array in its dtype, and the engine of each column
    (columns given as CheckedColumn, of the expected names, are taken as checked).

    Raises StateError (a ValueError) when anything is malformed, or when a checksum
    is given and the state's is another."""
    keys = ("n_features_in", "feature_names_in", "classes", "event_class", "columns")
    fitted = _expect_dict(fitted, "fitted", keys)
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
        if not (isinstance(column, CheckedColumn) and column.state["name"] == expected_names[j]):
            column = check_column(column, j, expected_names[j], criterion, num_classes)
        column, engine = column
        checked.append(column)
        engines.append(engine)
    state = {"n_features_in": n_features, "feature_names_in": names, "classes": classes, "event_class": event_class,
             "columns": checked}
    check_checksum(state, checksum)
    return state, engines


def state_checksum(state):
    """The checksum of a checked fitted state: "sha256:" and the hex digest of its
    canonical bytes (see _canonical). A checked state has the same arrays in the same
    dtypes whether it was read from a pickle or from JSON, so both give the checksum
    it was saved with."""
    digest = hashlib.sha256()
    for piece in _canonical(state):
        digest.update(piece)
    return "sha256:" + digest.hexdigest()


def _canonical(value, enclosing=()):
    """value spelt out as bytes: dicts in key order, arrays as their dtype, shape and
    bytes, anything else as JSON. A pickled state is spelt out before it is checked:
    a key that is no str, or a container inside itself, is refused."""
    if isinstance(value, (dict, list, tuple)):
        if id(value) in enclosing:
            raise StateError("fitted", "holds a container inside itself")
        enclosing += (id(value),)
    if isinstance(value, dict):
        if not all(isinstance(key, str) for key in value):
            raise StateError("fitted", "holds a key that is no str")
        yield b"{"
        for key in sorted(value):
            yield json.dumps(key).encode()
            yield from _canonical(value[key], enclosing)
        yield b"}"
    elif isinstance(value, (list, tuple)):
        yield b"["
        for item in value:
            yield from _canonical(item, enclosing)
        yield b"]"
    elif isinstance(value, np.ndarray) and value.dtype.kind != "O":
        yield f"<{value.dtype.str}{value.shape}>".encode()
        yield value.tobytes()
    else:
        yield json.dumps(value.tolist() if isinstance(value, np.ndarray) else value, default=_json_scalar).encode()
        yield b","


def check_checksum(state, saved):
    """Refuses a state whose checksum is not the saved one (None: saved without one)."""
    if saved is None:
        return
    if not isinstance(saved, str):
        raise StateError("checksum", "expected a str")
    try:
        actual = state_checksum(state)
    except StateError:  # not even a state any more
        actual = None
    if saved != actual:
        raise StateError("checksum", "does not match the fitted state: the saved binner is damaged (or was edited)")


def _json_scalar(value):
    """A NumPy scalar as JSON holds it (a pickled engine state may hold one)."""
    if isinstance(value, np.generic):
        return value.item()
    raise StateError("fitted", f"holds a {type(value).__name__}, which has no JSON form")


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
    column = _expect_dict(column, path, keys)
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
        engine = engine_type.from_state(engine_state)
    except (ValueError, TypeError, KeyError) as error:
        raise StateError(f"{path}.engine", str(error)) from error
    if chain and not np.array_equal(engine_state["features"], np.arange(len(categories))):
        raise StateError(f"{path}.engine.features", f"expected one indicator per category, 0..{len(categories) - 1}")
    if not chain and engine_state["feature"] != 0:
        raise StateError(f"{path}.engine.feature", "expected 0, the only column the engine is given")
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
        _finite(checked["stats"][:, 1], f"{path}.stats", signed=False)  # sums of w*(y - mean)^2
    _check_agreement(checked, engine_state, chain, num_classes, path)
    return checked, engine


def _check_agreement(column: ColumnState, engine_state: dict[str, Any], chain: bool, num_classes: int,
                     path: str) -> None:
    """The engine keeps the count, weight, statistics and prediction of each leaf and of
    its missing-value bin; the column keeps them per bin. A tree bin's are the sums of
    its leaves' (within SUM_TOLERANCE and TOTAL_TOLERANCE for sums of weights), a bin
    of one leaf predicts what the leaf does, and the missing-value bins hold the same
    rows, but for a chain column, whose tree trains without the rows that have no
    category: its engine's missing-value bin is empty. Special values' bins have no
    leaf."""
    leaf_bins = column["leaf_bins"]
    n_bins = len(column["count"])
    engine_path = f"{path}.engine"
    counts, weights = engine_state["bin_counts"], engine_state["bin_weights"]
    tree_stats, missing_stats = engine_state["bin_stats"], engine_state["missing_stats"]
    if counts.max() > np.iinfo(np.int64).max:
        raise StateError(f"{engine_path}.bin_counts", "holds counts outside the range of int64")
    # The missing-value bin's moments are summed row by row, never subtracted.
    if not num_classes and missing_stats.size and missing_stats[1] < 0:
        raise StateError(f"{engine_path}.missing_stats", "holds a negative sum of w*y^2")
    if chain and (counts[-1] or weights[-1] or missing_stats.any()):
        raise StateError(f"{engine_path}.bin_counts", "expected an empty missing-value bin: a chain column's tree "
                                                      "trains on the rows that have a category")
    # The column's bin of each leaf and of the missing-value bin, where the engine's
    # statistics of them are (absolute error keeps none of the leaves, nor of a chain's
    # missing-value bin) and where they count (not a chain's missing-value bin).
    rows = np.append(leaf_bins, n_bins - 1)
    parts = [(key, values, at) for key, values, at in (("bin_stats", tree_stats, rows[:-1]),
                                                       ("missing_stats", missing_stats[None], rows[-1:]))
             if values.size and not (chain and key == "missing_stats")]
    if chain:
        rows = rows[:-1]

    def summed(values, of_rows):
        sums = np.zeros((n_bins,) + values.shape[1:], dtype=values.dtype)
        np.add.at(sums, of_rows, values[:len(of_rows)])
        return sums

    bins = np.unique(rows)
    weight = summed(weights, rows)
    total_weight = np.abs(column["weight"]).sum()
    _agree(summed(counts.astype(np.int64), rows)[bins], column["count"][bins], 0, 0, bins,
           f"{engine_path}.bin_counts", "count")
    _agree(weight[bins], column["weight"][bins], weight[bins], total_weight, bins, f"{engine_path}.bin_weights",
           "weight")
    _agree_predictions(column, engine_state, path)
    total_squares = 0.0 if num_classes else _sum_of_squares(column)
    for key, values, at in parts:
        bins = np.unique(at)
        sums, own, field = summed(values, at)[bins], column["stats"][bins], f"{engine_path}.{key}"
        if num_classes:
            if sums.shape[1] < num_classes:
                # Classes above the tree's largest have no weight and no place in its statistics.
                sums = np.pad(sums, ((0, 0), (0, num_classes - sums.shape[1])))
            _agree(sums, own, sums, total_weight, bins, field, "stats")
            continue
        # The engine's sums of w*y and w*y^2 against the column's of w*y and w*(y - mean)^2.
        w = weight[bins]
        with np.errstate(over="ignore", invalid="ignore"):
            centred = sums[:, 1] - np.divide(sums[:, 0] ** 2, w, out=np.zeros_like(w), where=w > 0)
            _agree(sums[:, 0], own[:, 0], np.sqrt(np.abs(w * sums[:, 1])), np.sqrt(total_weight * total_squares),
                   bins, field, "stats")
            _agree(centred, own[:, 1], sums[:, 1], total_squares, bins, field, "stats")


def _sum_of_squares(column: ColumnState) -> float:
    """The column's sum of w*y^2 over all its bins, from its own statistics (sums of
    w*y and w*(y - mean)^2): the magnitude of the engine's second moments."""
    stats, weight = column["stats"], column["weight"]
    with np.errstate(over="ignore", invalid="ignore"):
        means_part = np.divide(stats[:, 0] ** 2, weight, out=np.zeros_like(weight), where=weight > 0)
        return float(np.abs(stats[:, 1]).sum() + means_part.sum())


def _agree(engine, own, scale, total, bins, field, name):
    """Refuses the first bin whose engine sums are not the column's within SUM_TOLERANCE
    of scale (per bin) plus TOTAL_TOLERANCE of total (the column's magnitude)."""
    if not len(bins):
        return
    slack = SUM_TOLERANCE * np.abs(np.asarray(scale, dtype=np.float64)) + TOTAL_TOLERANCE * float(total)
    close = np.abs(engine - own) <= slack
    bad = np.flatnonzero(~close.reshape(len(bins), -1).all(axis=1))
    if bad.size:
        raise StateError(field, f"disagrees with the column's {name} of bin {int(bins[bad[0]])}")


def _agree_predictions(column: ColumnState, engine_state: dict[str, Any], path: str) -> None:
    """A bin of one leaf predicts what its leaf does (the engine's float32, for a value)."""
    leaf_bins = column["leaf_bins"]
    single = np.flatnonzero(np.bincount(leaf_bins)[leaf_bins] == 1)
    own = column["predictions"][leaf_bins[single]]
    if not np.array_equal(own, engine_state["predictions"][single].astype(own.dtype)):
        raise StateError(f"{path}.engine.predictions", "disagrees with the column's predictions of its bins")


def _check_leaf_bins(value, n_leaves, categorical, path):
    """The bin of each leaf: every bin 0..K-1 has a leaf, and a numeric column's bins
    are runs of consecutive leaves."""
    leaf_bins = _numbers(value, np.int64, path, (n_leaves,))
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
    ranks = _numbers(value, np.int64, path, (len(categories),))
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
    specials = _numbers(value, np.float64, path, (len(value),)).tolist()
    if any(math.isnan(v) for v in specials):
        raise StateError(path, "expected numbers other than NaN")
    if len(set(np.asarray(specials, dtype=np.float32).tolist())) != len(specials):
        raise StateError(path, "expected numbers distinct in float32")
    return specials


def _check_predictions(value, num_classes, n_bins, path):
    if num_classes:
        codes = _numbers(value, np.int64, path, (n_bins,))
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
    if state.get("kind") != engine.KIND:
        raise StateError(f"{path}.kind", f"expected {engine.KIND!r}, got {state.get('kind')!r}")
    classification = engine.KIND.endswith("classification")
    converted = {key: _numbers(state[key], np.dtype(dtype), f"{path}.{key}")
                 for key, dtype in engine.STATE_FIELDS.items() if dtype and key in state}
    signed = {"predictions": True, "bin_weights": False, "bin_stats": True, "missing_stats": not classification}
    for key in signed.keys() & converted.keys():
        _finite(converted[key], f"{path}.{key}", signed[key])
    return {**state, **converted}


def _numbers(value, dtype, path, shape=None):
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
    return _finite(_numbers(value, dtype, path, shape), path, signed)


def _finite(array, path, signed):
    """array, refused when it holds NaN or infinities, or negative numbers unless signed."""
    if not np.isfinite(array).all():
        raise StateError(path, "holds NaN or infinite numbers")
    if not signed and (array < 0).any():
        raise StateError(path, "holds negative numbers")
    return array


def _expect_dict(value, path, keys):
    if not isinstance(value, dict):
        raise StateError(path, "expected a dict")
    missing = [key for key in keys if key not in value]
    if missing:
        raise StateError(path, f"missing {', '.join(missing)}")
    return value


def to_json(state):
    """The fitted state as lists, dicts, str, int and float (see the module's doc): an
    infinite special value is written as the string "inf" or "-inf", and an infinite
    float category as {"float": "inf"} or {"float": "-inf"}, which no category can
    be mistaken for (a category is never a dict)."""
    classes = state["classes"]
    columns = []
    for column in state["columns"]:
        engine = {key: _plain(value) for key, value in column["engine"].items()}
        if "thresholds" in engine:
            engine["thresholds"] = engine["thresholds"][:-1]
        specials = [json_number(v) for v in column["special_values"]]
        categories = column["categories"]
        if categories is not None:
            categories = [{"float": json_number(v)} if _infinite(v) else v for v in categories]
        columns.append({**{key: _plain(value) for key, value in column.items()}, "engine": engine,
                        "special_values": specials, "categories": categories})
    return {
        "n_features_in": state["n_features_in"],
        "feature_names_in": state["feature_names_in"],
        "classes": None if classes is None else classes.tolist(),
        "classes_dtype": None if classes is None else classes.dtype.str,
        "event_class": state["event_class"],
        "columns": columns,
    }


def from_json(data):
    """The fitted state from its JSON form, not yet checked (check_fitted does that)."""
    data = _expect_dict(data, "fitted", ("classes", "classes_dtype", "columns"))
    classes = data["classes"]
    if classes is not None:
        classes = _labels_from_json(classes, data["classes_dtype"])
    columns = data["columns"]
    if isinstance(columns, list):
        columns = [_column_from_json(column, f"columns[{j}]") for j, column in enumerate(columns)]
    fitted = {key: value for key, value in data.items() if key != "classes_dtype"}
    return {**fitted, "classes": classes, "columns": columns}


def _labels_from_json(labels, dtype_name):
    """The class labels as an array of their saved dtype, which must keep every label
    as it is; a text dtype's width is checked before the array is made."""
    if not isinstance(labels, list):
        raise StateError("classes", "expected a list of labels")
    try:
        dtype = np.dtype(dtype_name) if isinstance(dtype_name, str) else None
    except (TypeError, ValueError, OverflowError) as error:
        raise StateError("classes_dtype", str(error)) from error
    if dtype is None or dtype.kind not in LABEL_KINDS:
        raise StateError("classes_dtype", f"expected the name of a dtype of kind {', '.join(LABEL_KINDS)}")
    if dtype.kind == "U":
        longest = max((len(label) for label in labels if isinstance(label, str)), default=0)
        if dtype.itemsize // 4 > max(longest, MAX_SPARE_LABEL_WIDTH):
            raise StateError("classes_dtype", f"{dtype.str} is wider than labels of at most {longest} characters need")
    try:
        classes = np.asarray(labels, dtype=dtype)
    except (TypeError, ValueError, OverflowError) as error:
        raise StateError("classes", str(error)) from error
    if classes.ndim != 1 or classes.tolist() != labels:
        raise StateError("classes", f"the labels are not all values of {dtype.str}")
    return classes


def _column_from_json(column, path):
    column = _expect_dict(column, path, ("engine",))
    engine = _expect_dict(column["engine"], f"{path}.engine", ())
    if isinstance(engine.get("thresholds"), list):
        engine = {**engine, "thresholds": engine["thresholds"] + [math.inf]}
    specials = column.get("special_values")
    if isinstance(specials, list):
        specials = [number_from_json(v) for v in specials]
    column = {**column, "engine": engine, "special_values": specials}
    if isinstance(column.get("categories"), list):
        column["categories"] = [_category_from_json(v) for v in column["categories"]]
    return column


def _infinite(category):
    return isinstance(category, float) and math.isinf(category)


def _category_from_json(value):
    """The inverse of to_json's writing of an infinite float category; anything else
    is left for the checks."""
    if isinstance(value, dict) and value.keys() == {"float"} and value["float"] in ("inf", "-inf"):
        return float(value["float"])
    return value


def upgrade(fitted, version):
    """A fitted state saved in an earlier format, read as the current one (not yet
    checked: check_fitted does that)."""
    if version == FORMAT_VERSION:
        return fitted
    fitted = _expect_dict(fitted, "fitted", ("classes", "columns"))
    columns = fitted["columns"]
    if isinstance(columns, list):
        regression = fitted["classes"] is None
        columns = [_upgrade_column(column, f"columns[{j}]", regression) for j, column in enumerate(columns)]
    event_class = None if fitted["classes"] is None else 1  # format 1 took the second class as the event
    return {**fitted, "event_class": event_class, "columns": columns}


def _upgrade_column(column, path, regression):
    """A format-1 column: one bin per leaf, no special values, the tree bins'
    predictions taken from the engine's state."""
    column = _expect_dict(column, path, ("engine", "missing_prediction"))
    engine = _expect_dict(column["engine"], f"{path}.engine", ("predictions",))
    dtype = np.float64 if regression else np.int64
    tree = _numbers(engine["predictions"], dtype, f"{path}.engine.predictions")
    if tree.ndim != 1:
        raise StateError(f"{path}.engine.predictions", "expected one prediction per leaf")
    missing_path = f"{path}.missing_prediction"
    if type(column["missing_prediction"]) not in (int, float):
        raise StateError(missing_path, "expected a number")
    missing = _finite(_numbers([column["missing_prediction"]], dtype, missing_path), missing_path, signed=True)
    rest = {key: value for key, value in column.items() if key != "missing_prediction"}
    return {**rest, "leaf_bins": np.arange(len(tree)), "special_values": [], "category_ranks": None,
            "predictions": np.append(tree, missing)}


def json_number(value):
    """A float as strict JSON holds it: an infinity as the string "inf" or "-inf"."""
    return value if math.isfinite(value) else str(float(value))


def number_from_json(value):
    """The inverse of json_number; anything else is left for the checks."""
    return float(value) if isinstance(value, str) and value in ("inf", "-inf") else value


def _plain(value):
    if isinstance(value, (np.ndarray, np.generic)):
        return value.tolist()
    return value
