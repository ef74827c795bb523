"""The fitted state of a TreeBinner as plain data, its format version and its checks.

The fitted state is a dict:

    n_features_in     int
    feature_names_in  list of str, or None when X had no column names
    classes           NumPy array of the class labels (classification), or None
    columns           one dict per column of X, in order:
        name                str
        categories          list of str/int/float/bool (categorical column), or None
        engine              the engine's state of the column (numeric column: one
                            feature read from column 0 of an (n, 1) array;
                            categorical: one indicator per category, in order)
        count, weight       per bin, the missing-value bin last: training rows and
                            their weight (int64, float64)
        stats               per bin: class weights (classification) or the sum of
                            w*y and the sum of w*(y - bin mean)^2 (regression)
        missing_prediction  prediction of the missing-value bin: a class code or a value

check_fitted refuses anything malformed with a ValueError naming the field, and
rebuilds the engines through the engine's own validating constructor, so a damaged
or hostile state never reaches the core. The JSON form (to_json / from_json) holds
lists, str, int and float only: NumPy arrays become lists, the class labels carry
their dtype beside them, and the thresholds of a numeric column leave out their last
entry, always +inf, so that the text is strict JSON (no Infinity).
"""

import math

import numpy as np

from ._columns import CATEGORY_TYPES
from ._fit import engine_class
from ._targets import CLASSIFICATION

FORMAT_VERSION = 1

# The dtype of every array of an engine state, as the engine expects it.
ENGINE_DTYPES = {
    "bin_counts": np.uint64,
    "bin_weights": np.float64,
    "bin_stats": np.float64,
    "missing_stats": np.float64,
    "thresholds": np.float64,
    "features": np.uint64,
    "split_features": np.uint64,
}

KINDS = {
    (False, True): "univariate_classification",
    (False, False): "univariate_regression",
    (True, True): "categorical_classification",
    (True, False): "categorical_regression",
}

# Class label dtypes that a JSON list can carry back: bool, integers, floats, strings, objects.
LABEL_KINDS = "biufUO"


class StateError(ValueError):
    """A malformed state, with the path of the offending field."""

    def __init__(self, path, problem):
        super().__init__(f"Invalid TreeBinner state: {path}: {problem}")


def check_fitted(fitted, criterion):
    """The fitted state with every array in its dtype, and the engine of each column.

    Raises StateError (a ValueError) when anything is malformed."""
    fitted = _expect_dict(fitted, "fitted", ("n_features_in", "feature_names_in", "classes", "columns"))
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
    columns = fitted["columns"]
    if not isinstance(columns, (list, tuple)) or len(columns) != n_features:
        raise StateError("columns", f"expected a list of {n_features} columns")
    expected_names = names or [f"x{j}" for j in range(n_features)]
    num_classes = len(classes) if classification else 0
    checked, engines = [], []
    for j, column in enumerate(columns):
        column, engine = _check_column(column, f"columns[{j}]", expected_names[j], criterion, num_classes)
        checked.append(column)
        engines.append(engine)
    state = {"n_features_in": n_features, "feature_names_in": names, "classes": classes, "columns": checked}
    return state, engines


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
    return classes


def _check_column(column, path, name, criterion, num_classes):
    keys = ("name", "categories", "engine", "count", "weight", "stats", "missing_prediction")
    column = _expect_dict(column, path, keys)
    if column["name"] != name:
        raise StateError(f"{path}.name", f"expected {name!r}, got {column['name']!r}")
    categories = column["categories"]
    categorical = categories is not None
    if categorical:
        categories = _check_categories(categories, f"{path}.categories")
    classification = criterion in CLASSIFICATION
    engine_state = _check_engine_state(column["engine"], f"{path}.engine", KINDS[categorical, classification])
    if engine_state.get("criterion") != criterion:
        raise StateError(f"{path}.engine.criterion", f"expected {criterion!r}, got {engine_state.get('criterion')!r}")
    if classification and engine_state.get("num_classes") != num_classes:
        raise StateError(f"{path}.engine.num_classes", f"expected {num_classes}")
    try:
        engine = engine_class(categorical, criterion).from_state(engine_state)
    except (ValueError, TypeError, KeyError) as error:
        raise StateError(f"{path}.engine", str(error)) from error
    if categorical and not np.array_equal(engine_state["features"], np.arange(len(categories))):
        raise StateError(f"{path}.engine.features", f"expected one indicator per category, 0..{len(categories) - 1}")
    if not categorical and engine_state["feature"] != 0:
        raise StateError(f"{path}.engine.feature", "expected 0, the only column the engine is given")
    n_bins = engine.num_leaves + 1
    width = num_classes if classification else 2
    checked = {
        "name": name,
        "categories": categories,
        "engine": engine_state,
        "count": _statistics(column["count"], np.int64, f"{path}.count", (n_bins,)),
        "weight": _statistics(column["weight"], np.float64, f"{path}.weight", (n_bins,)),
        "stats": _statistics(column["stats"], np.float64, f"{path}.stats", (n_bins, width), signed=not classification),
        "missing_prediction": _check_prediction(column["missing_prediction"], num_classes, f"{path}.missing_prediction"),
    }
    return checked, engine


def _check_categories(categories, path):
    if not isinstance(categories, (list, tuple)) or not categories:
        raise StateError(path, "expected a non-empty list")
    for value in categories:
        if not isinstance(value, CATEGORY_TYPES) or (isinstance(value, float) and math.isnan(value)):
            raise StateError(path, f"a category must be a str, int, float or bool (not NaN), got {value!r}")
    if len(set(categories)) != len(categories):
        raise StateError(path, "categories must be distinct")
    return list(categories)


def _check_engine_state(state, path, kind):
    """The engine's state with its arrays in the engine's dtypes; the engine itself
    checks their contents when the column's engine is rebuilt from it."""
    if not isinstance(state, dict):
        raise StateError(path, "expected a dict")
    if state.get("kind") != kind:
        raise StateError(f"{path}.kind", f"expected {kind!r}, got {state.get('kind')!r}")
    dtypes = {**ENGINE_DTYPES, "predictions": np.uint64 if kind.endswith("classification") else np.float32}
    converted = {key: _numbers(state[key], dtype, f"{path}.{key}") for key, dtype in dtypes.items() if key in state}
    return {**state, **converted}


def _check_prediction(value, num_classes, path):
    if num_classes:
        if type(value) is not int or not 0 <= value < num_classes:
            raise StateError(path, f"expected a class code in [0, {num_classes}), got {value!r}")
        return value
    if type(value) not in (int, float) or not math.isfinite(value):
        raise StateError(path, f"expected a finite number, got {value!r}")
    return float(value)


def _numbers(value, dtype, path, shape=None):
    """value (a list or an array of real numbers) as an array of dtype, refused when
    its numbers are of another kind (floats for integers) or its shape differs."""
    integral = np.dtype(dtype).kind in "iu"
    try:
        array = np.asarray(value)
    except ValueError as error:
        raise StateError(path, f"not a rectangular array of numbers ({error})") from error
    if array.size == 0 and shape is not None:
        array = array.reshape(shape)
    if array.size and array.dtype.kind not in ("iu" if integral else "iuf"):
        raise StateError(path, f"expected {'integers' if integral else 'real numbers'}, got dtype {array.dtype}")
    if shape is not None and array.shape != shape:
        raise StateError(path, f"expected shape {shape}, got {array.shape}")
    if integral and array.size and (array.min() < np.iinfo(dtype).min or array.max() > np.iinfo(dtype).max):
        raise StateError(path, f"holds integers outside the range of {np.dtype(dtype).name}")
    return array.astype(dtype)


def _statistics(value, dtype, path, shape, signed=False):
    """Per-bin statistics of our own: finite, and not negative unless signed."""
    array = _numbers(value, dtype, path, shape)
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
    """The fitted state as lists, str, int and float (see the module's doc)."""
    classes = state["classes"]
    columns = []
    for column in state["columns"]:
        engine = {key: _plain(value) for key, value in column["engine"].items()}
        if "thresholds" in engine:
            engine["thresholds"] = engine["thresholds"][:-1]
        columns.append({**{key: _plain(value) for key, value in column.items()}, "engine": engine})
    return {
        "n_features_in": state["n_features_in"],
        "feature_names_in": state["feature_names_in"],
        "classes": None if classes is None else classes.tolist(),
        "classes_dtype": None if classes is None else classes.dtype.str,
        "columns": columns,
    }


def from_json(data):
    """The fitted state from its JSON form, not yet checked (check_fitted does that)."""
    data = _expect_dict(data, "fitted", ("classes", "classes_dtype", "columns"))
    classes = data["classes"]
    if classes is not None:
        try:
            dtype = np.dtype(data["classes_dtype"])
            classes = np.asarray(classes, dtype=dtype)
        except (TypeError, ValueError, OverflowError) as error:
            raise StateError("classes", str(error)) from error
    columns = data["columns"]
    if isinstance(columns, list):
        columns = [_column_from_json(column, f"columns[{j}]") for j, column in enumerate(columns)]
    fitted = {key: value for key, value in data.items() if key != "classes_dtype"}
    return {**fitted, "classes": classes, "columns": columns}


def _column_from_json(column, path):
    column = _expect_dict(column, path, ("engine",))
    engine = _expect_dict(column["engine"], f"{path}.engine", ())
    if isinstance(engine.get("thresholds"), list):
        engine = {**engine, "thresholds": engine["thresholds"] + [math.inf]}
    return {**column, "engine": engine}


def _plain(value):
    if isinstance(value, (np.ndarray, np.generic)):
        return value.tolist()
    return value
