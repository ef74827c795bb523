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

FORMAT_VERSION = 2
READABLE_VERSIONS = (1, 2)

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
        column, engine = _check_column(column, f"columns[{j}]", expected_names[j], criterion, num_classes)
        checked.append(column)
        engines.append(engine)
    state = {"n_features_in": n_features, "feature_names_in": names, "classes": classes, "event_class": event_class,
             "columns": checked}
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
    engine_state = _check_engine_state(column["engine"], f"{path}.engine", KINDS[chain, classification])
    if engine_state.get("criterion") != criterion:
        raise StateError(f"{path}.engine.criterion", f"expected {criterion!r}, got {engine_state.get('criterion')!r}")
    # A tree keeps the classes up to the largest one its rows carry: fewer when the top
    # classes come only with rows of weight 0, which take no part.
    engine_classes = engine_state.get("num_classes")
    if classification and not (type(engine_classes) is int and 1 <= engine_classes <= num_classes):
        raise StateError(f"{path}.engine.num_classes", f"expected an int in [1, {num_classes}]")
    try:
        engine = engine_class(chain, criterion).from_state(engine_state)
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
    checked = {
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
    return checked, engine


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
    if not all(type(v) in (int, float) and not math.isnan(v) for v in value):
        raise StateError(path, "expected numbers other than NaN")
    specials = [float(v) for v in value]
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


def _numbers(value, dtype, path, shape=None):
    """value (a list or an array of real numbers) as an array of dtype, refused when
    its numbers are of another kind (floats for integers) or its shape differs."""
    integral = np.dtype(dtype).kind in "iu"
    try:
        array = np.asarray(value)
    except ValueError as error:
        raise StateError(path, f"not a rectangular array of numbers ({error})") from error
    if array.size == 0 and shape is not None and math.prod(shape) == 0:
        array = array.reshape(shape)  # an empty list stands for an empty array of any shape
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
    """The fitted state as lists, str, int and float (see the module's doc); an
    infinite special value is written as the string "inf" or "-inf"."""
    classes = state["classes"]
    columns = []
    for column in state["columns"]:
        engine = {key: _plain(value) for key, value in column["engine"].items()}
        if "thresholds" in engine:
            engine["thresholds"] = engine["thresholds"][:-1]
        specials = [json_number(v) for v in column["special_values"]]
        columns.append({**{key: _plain(value) for key, value in column.items()}, "engine": engine,
                        "special_values": specials})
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
    specials = column.get("special_values")
    if isinstance(specials, list):
        specials = [number_from_json(v) for v in specials]
    return {**column, "engine": engine, "special_values": specials}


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
    missing = column["missing_prediction"]
    if type(missing) not in (int, float) or (regression and not math.isfinite(missing)):
        raise StateError(f"{path}.missing_prediction", f"expected a number, got {missing!r}")
    tree = _numbers(engine["predictions"], np.float64 if regression else np.int64, f"{path}.engine.predictions")
    if tree.ndim != 1:
        raise StateError(f"{path}.engine.predictions", "expected one prediction per leaf")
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
