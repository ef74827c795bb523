"""How a TreeBinner is saved and read back: pickle (and joblib) and to_dict / from_dict.

A saved binner is a dict with one format number for everything in it:

    format_version  FORMAT_VERSION (formats READABLE_VERSIONS are read)
    params          the binner's parameters (get_params)
    output_config   scikit-learn's set_output configuration (pickles only)
    fitted          the fitted state (see _state), or None for an unfitted binner
    checksum        "sha256:" and the SHA-256 of the canonical bytes of the
                    parameters, the output configuration and the fitted state

Any other key is refused, so a damaged key name cannot turn a check off. The checksum
is the same whichever way a binner was saved (output_config counts only when set).
A pickled binner is compared as it was read, before its fields are checked; a JSON one
once its fields are checked and converted, since JSON changes the arrays' form. One
that does not match is refused as damaged or edited. A binner of this format without
a checksum is refused; one of format 2 saved before binners carried one loads with
the checks of its fields alone, and format 2's checksum covered the fitted state only.

The JSON form (to_dict) holds lists, str, int and float only: NumPy arrays become
lists, the class labels carry their dtype beside them, infinite special values are
"inf" and "-inf", and the thresholds of a numeric column leave out their last entry,
always +inf, so that the text is strict JSON (no Infinity).

Pickles hold plain data, never an engine object, but unpickling can run arbitrary
code: from_dict is the reader for sources that are not trusted.
"""

import hashlib
import json
import math

import numpy as np

from ._state import (LABEL_KINDS, MAX_SPARE_LABEL_WIDTH, StateError, as_numbers, check_fitted, expect_dict,
                     finite)

FORMAT_VERSION = 3
READABLE_VERSIONS = (1, 2, 3)
# The keys of a saved binner: a pickle's, and to_dict's (which has no output configuration).
PICKLE_KEYS = ("format_version", "params", "output_config", "fitted", "checksum")
DICT_KEYS = ("format_version", "params", "fitted", "checksum")
# The engine's format number that formats 1 and 2 kept in each tree.
ENGINE_FORMAT_BEFORE_3 = 1


# ------------------------------------------------------------------ pickle


def pickled(params, output_config, model):
    """What pickling a binner saves: its parameters, output configuration and model (None when not fitted)."""
    fitted = None if model is None else model.state
    return {"format_version": FORMAT_VERSION, "params": params, "output_config": output_config, "fitted": fitted,
            "checksum": binner_checksum(params, output_config, fitted)}


def unpickled(cls, saved):
    """(an unfitted binner with the saved parameters, the output configuration, the
    Model or None) of what pickled saved, refused with a StateError when anything is
    malformed or does not match the checksum."""
    version = _read_version(saved, PICKLE_KEYS, ("params", "output_config", "fitted"))
    params, output_config, fitted = saved["params"], saved["output_config"], saved["fitted"]
    checksum = _saved_checksum(saved, version)
    if checksum is not None:
        # The arrays as they were saved: compared before any field is read.
        actual = _safe(lambda: binner_checksum(params, output_config, fitted) if version >= 3
                       else state_checksum(fitted))
        _compare(checksum, actual)
    if output_config is not None and not isinstance(output_config, dict):
        raise StateError("output_config", "expected None or a dict")
    binner = checked_params(cls, params)
    model = None if fitted is None else check_fitted(upgrade(fitted, version), binner.criterion)
    return binner, output_config, model


# --------------------------------------------------------------------- JSON


def to_dict(params, model):
    """The JSON form of a fitted binner (see the module's doc)."""
    params = json_params(params)
    return {"format_version": FORMAT_VERSION, "params": params, "fitted": to_json(model.state),
            "checksum": binner_checksum(params, None, model.state)}


def from_dict(cls, data):
    """(a binner with the saved parameters, its Model) of a to_dict result, refused
    with a StateError when anything is malformed or does not match the checksum."""
    version = _read_version(data, DICT_KEYS, ("params", "fitted"))
    params, fitted = data["params"], data["fitted"]
    if fitted is None:
        raise StateError("fitted", "a saved binner must be fitted")
    checksum = _saved_checksum(data, version)
    binner = checked_params(cls, params_from_json(params))
    model = check_fitted(upgrade(from_json(fitted), version), binner.criterion)
    if checksum is not None:
        if version >= 3:
            actual = binner_checksum(params, None, model.state)
        else:
            actual = state_checksum(_with_engine_format(model.state))
        _compare(checksum, actual)
    return binner, model


def _read_version(saved, allowed, required):
    if not isinstance(saved, dict):
        raise StateError("state", f"expected a dict, got {type(saved).__name__}")
    version = saved.get("format_version")
    if type(version) is not int or version not in READABLE_VERSIONS:
        raise StateError("format_version", f"this version reads formats {READABLE_VERSIONS}, got {version!r}")
    unknown = [key for key in saved if key not in allowed]
    if unknown:
        raise StateError("state", f"unknown keys {sorted(map(str, unknown))}: a saved binner holds {list(allowed)}")
    missing = [key for key in required if key not in saved]
    if missing:
        raise StateError("state", f"missing {', '.join(missing)}")
    return version


def _saved_checksum(saved, version):
    """The saved checksum, a str; None for a binner of format 2 or earlier saved without one."""
    if "checksum" not in saved and version < 3:
        return None
    checksum = saved.get("checksum")
    if checksum is None:
        raise StateError("checksum", f"missing: a binner of format {version} always carries one")
    if not isinstance(checksum, str):
        raise StateError("checksum", "expected a str")
    return checksum


def _compare(saved, actual):
    if saved != actual:
        raise StateError("checksum", "does not match the saved binner: it is damaged (or was edited)")


def _safe(checksum):
    """checksum(), or None when what it spells out is not even a state any more."""
    try:
        return checksum()
    except StateError:
        return None


def _with_engine_format(state):
    """A checked state as format 2 held it, each tree carrying the engine's format number."""
    columns = [{**column, "engine": {**column["engine"], "format_version": ENGINE_FORMAT_BEFORE_3}}
               for column in state["columns"]]
    return {**state, "columns": columns}


# ------------------------------------------------------------- parameters


def checked_params(cls, params):
    """An unfitted binner with the saved parameters, refused like any bad parameter."""
    if not isinstance(params, dict):
        raise StateError("params", "expected a dict")
    unknown = set(params) - set(cls._get_param_names())
    if unknown:
        raise StateError("params", f"unknown parameters {sorted(map(str, unknown))}")
    # Binners saved before min_weight_fraction_leaf existed (formats 1 and 2) limited
    # their leaves in rows alone: without a weight limit a refit grows the trees they grew.
    binner = cls(**{"min_weight_fraction_leaf": 0.0, **params})
    binner._validate_params()
    return binner


def json_params(params):
    """The parameters as strict JSON holds them (see _json_value)."""
    return {key: _json_value(value) for key, value in params.items()}


def _json_value(value):
    """A parameter as strict JSON holds it: NumPy scalars and arrays (a grid search
    may set them) as Python values and lists, infinities (special values) as "inf"
    and "-inf", dicts with their values converted."""
    if isinstance(value, (np.ndarray, np.generic)):
        return _json_value(value.tolist())
    if isinstance(value, (list, tuple)):
        return [_json_value(item) for item in value]
    if isinstance(value, dict):
        return {key: _json_value(item) for key, item in value.items()}
    if isinstance(value, float):
        return json_number(value)
    return value


def params_from_json(params):
    """The parameters of a to_dict() result: special values' infinities back as floats."""
    if not isinstance(params, dict) or params.get("special_values") is None:
        return params

    def numbers(values):
        return [number_from_json(v) for v in values] if isinstance(values, list) else number_from_json(values)

    specials = params["special_values"]
    if isinstance(specials, dict):
        return {**params, "special_values": {key: numbers(values) for key, values in specials.items()}}
    return {**params, "special_values": numbers(specials)}


# ----------------------------------------------------------------- checksum


def binner_checksum(params, output_config, fitted):
    """The checksum of a saved binner: of its parameters in their JSON form (so that
    a pickle and a dict agree), its output configuration when set, and its fitted state."""
    parts = {"params": _safe_params(params), "fitted": fitted}
    if output_config is not None:
        parts["output_config"] = output_config
    return state_checksum(parts)


def _safe_params(params):
    if not isinstance(params, dict):
        raise StateError("params", "expected a dict")
    return json_params(params)


def state_checksum(state):
    """"sha256:" and the hex digest of the canonical bytes of state (see _canonical). A
    checked state has the same arrays in the same dtypes whether it was read from a
    pickle or from JSON, so both give the checksum it was saved with."""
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


def _json_scalar(value):
    """A NumPy scalar as JSON holds it (a pickled engine state may hold one)."""
    if isinstance(value, np.generic):
        return value.item()
    raise StateError("fitted", f"holds a {type(value).__name__}, which has no JSON form")



# --------------------------------------------------------------- JSON form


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
    data = expect_dict(data, "fitted", ("classes", "classes_dtype", "columns"))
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
    column = expect_dict(column, path, ("engine",))
    engine = expect_dict(column["engine"], f"{path}.engine", ())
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
    checked: check_fitted does that). Format 1 kept one bin per leaf (see
    _upgrade_column) and took the second class as the event; formats 1 and 2 kept the
    engine's own format number, 1, in every tree."""
    if version == FORMAT_VERSION:
        return fitted
    fitted = expect_dict(fitted, "fitted", ("classes", "columns"))
    columns = fitted["columns"]
    if isinstance(columns, list):
        regression = fitted["classes"] is None
        columns = [_upgrade_tree(column, f"columns[{j}]") for j, column in enumerate(columns)]
        if version == 1:
            columns = [_upgrade_column(column, f"columns[{j}]", regression) for j, column in enumerate(columns)]
    if version == 1:
        fitted = {**fitted, "event_class": None if fitted["classes"] is None else 1}
    return {**fitted, "columns": columns}


def _upgrade_tree(column, path):
    """A column whose tree carries the engine's format number, which must be 1."""
    column = expect_dict(column, path, ("engine",))
    engine = expect_dict(column["engine"], f"{path}.engine", ("format_version",))
    if engine["format_version"] != ENGINE_FORMAT_BEFORE_3:
        raise StateError(f"{path}.engine.format_version", f"expected {ENGINE_FORMAT_BEFORE_3}, got "
                                                          f"{engine['format_version']!r}")
    return {**column, "engine": {key: value for key, value in engine.items() if key != "format_version"}}


def _upgrade_column(column, path, regression):
    """A format-1 column: one bin per leaf, no special values, the tree bins'
    predictions taken from the engine's state."""
    column = expect_dict(column, path, ("engine", "missing_prediction"))
    engine = expect_dict(column["engine"], f"{path}.engine", ("predictions",))
    dtype = np.float64 if regression else np.int64
    tree = as_numbers(engine["predictions"], dtype, f"{path}.engine.predictions")
    if tree.ndim != 1:
        raise StateError(f"{path}.engine.predictions", "expected one prediction per leaf")
    missing_path = f"{path}.missing_prediction"
    if type(column["missing_prediction"]) not in (int, float):
        raise StateError(missing_path, "expected a number")
    missing = finite(as_numbers([column["missing_prediction"]], dtype, missing_path), missing_path, signed=True)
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
