"""Saving and loading a fitted TreeBinner: pickle and joblib across processes, the
JSON dict, a state saved by an earlier version, and refusal of damaged states."""

import copy
import json
import math
import pickle
import tracemalloc
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from helpers import EVENT, damaged, event_label, make_data, run_python
from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._persistence import binner_checksum

SAVED = Path(__file__).parent / "data" / "binner_format1.json"
MIB = 1 << 20

WRITER = """
import pickle, sys
import joblib, numpy as np
sys.path.insert(0, sys.argv[2])
from helpers import make_data
from rorevedazivu_learn import TreeBinner
frame, labels, _ = make_data(n=500, seed=11)
binner = TreeBinner(max_leaf_nodes=6, categorical_features="auto", output="woe", n_jobs=2, pos_label="good")
binner.fit(frame, labels)
binner.set_output(transform="pandas")
with open(sys.argv[1] + "/binner.pkl", "wb") as file:
    pickle.dump(binner, file)
joblib.dump(binner, sys.argv[1] + "/binner.joblib")
np.save(sys.argv[1] + "/expected.npy", binner.transform(frame).to_numpy())
"""

READER = """
import pickle, sys
import joblib, numpy as np
sys.path.insert(0, sys.argv[2])
from helpers import make_data
frame, _, _ = make_data(n=500, seed=11)
for name, load in (("pkl", lambda path: pickle.load(open(path, "rb"))), ("joblib", joblib.load)):
    binner = load(sys.argv[1] + "/binner." + name)
    out = binner.transform(frame)
    assert type(out).__name__ == "DataFrame", type(out)
    np.save(sys.argv[1] + "/" + name + ".npy", out.to_numpy())
"""


@pytest.mark.slow
def test_pickle_and_joblib_files_transform_the_same_in_a_fresh_process(tmp_path):
    helpers_dir = Path(__file__).parent
    run_python(WRITER, tmp_path, helpers_dir)
    # What is stored is plain data: no engine object, nothing of the engine module.
    assert b"_engine" not in (tmp_path / "binner.pkl").read_bytes()
    run_python(READER, tmp_path, helpers_dir)
    expected = np.load(tmp_path / "expected.npy")
    for name in ("pkl", "joblib"):
        np.testing.assert_array_equal(np.load(tmp_path / f"{name}.npy"), expected)


def test_unfitted_binner_pickles_with_its_parameters():
    binner = TreeBinner("entropy", max_depth=3, categorical_features=["a"]).set_output(transform="pandas")
    loaded = pickle.loads(pickle.dumps(binner))
    assert loaded.get_params() == binner.get_params()
    assert not hasattr(loaded, "_fitted")
    assert loaded._sklearn_output_config == binner._sklearn_output_config


@pytest.mark.parametrize("criterion", ["gini", "absolute_error"])
def test_to_dict_is_strict_json_and_from_dict_rebuilds_the_same_binner(criterion):
    frame, labels, target = make_data(n=400, seed=5, classes=("a", "b", "c"))
    y = labels if criterion == "gini" else target
    binner = TreeBinner(criterion, max_leaf_nodes=5, categorical_features=["region"], output="prediction").fit(frame, y)
    text = json.dumps(binner.to_dict(), allow_nan=False)
    loaded = TreeBinner.from_dict(json.loads(text))
    assert loaded.get_params() == binner.get_params()
    np.testing.assert_array_equal(loaded.transform(frame), binner.transform(frame))
    assert loaded.to_dict() == binner.to_dict()
    for name, thresholds in binner.thresholds_.items():
        np.testing.assert_array_equal(loaded.thresholds_[name], thresholds)
    assert loaded.categories_ == binner.categories_


def test_infinite_float_categories_are_strict_json_and_come_back_as_floats():
    rng = np.random.default_rng(0)
    x = rng.choice([1.5, math.inf, -math.inf, 2.0, math.nan], 300)
    frame = pd.DataFrame({"x": x, "y": rng.choice(["inf", "a"], 300)})  # a text category "inf" beside them
    labels = (rng.random(300) < np.where(np.isinf(x), 0.7, 0.3)).astype(int)
    binner = TreeBinner(categorical_features=["x", "y"], max_leaf_nodes=4).fit(frame, labels)
    loaded = TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict(), allow_nan=False)))
    assert loaded.categories_ == binner.categories_
    assert sorted(map(repr, sum(loaded.categories_["y"], []))) == ["'a'", "'inf'"]
    np.testing.assert_array_equal(loaded.transform(frame), binner.transform(frame))


@pytest.mark.slow
@pytest.mark.parametrize("criterion, weighted", [("squared_error", False), ("entropy", True)])
def test_deep_trees_on_many_rows_pass_the_checks_of_their_own_state(criterion, weighted):
    # The engine subtracts a leaf's sums from its ancestors': a small leaf of a large
    # column carries the rounding of the column's magnitude, and class weights can end
    # a rounding below zero. Fitting checks its own state as loading does.
    rng = np.random.default_rng(1)
    n = 100_000
    X = rng.standard_normal((n, 2)).astype(np.float32)
    y = rng.integers(0, 3, n) if criterion == "entropy" else rng.standard_normal(n).astype(np.float32)
    weights = rng.random(n).astype(np.float32) if weighted else None
    binner = TreeBinner(criterion, min_gain=0.0, min_samples_leaf=1, max_leaf_nodes=None).fit(X, y, weights)
    loaded = TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict(), allow_nan=False)))
    np.testing.assert_array_equal(loaded.transform(X), binner.transform(X))


@pytest.mark.parametrize("value", [10**400, -(10**400), 2**63, math.inf, math.nan, "1"],
                         ids=["10**400", "-10**400", "2**63", "inf", "nan", "text"])
def test_a_format_1_missing_prediction_out_of_range_is_refused_naming_it(value):
    saved = json.loads(SAVED.read_text())["binner"]
    with pytest.raises(ValueError, match="missing_prediction"):
        TreeBinner.from_dict(damaged(saved, ["fitted", "columns", 0, "missing_prediction"], value))


def test_class_labels_keep_a_dtype_wider_than_they_need_through_pickle_and_json():
    # y sliced from an array of longer labels keeps its width; so do the predictions.
    frame, labels, _ = make_data(n=300, seed=6)
    X = frame[["income"]]
    binner = TreeBinner(max_leaf_nodes=4, output="prediction", pos_label=EVENT).fit(X, labels.astype("<U12"))
    expected = binner.transform(X)
    assert expected.dtype == np.dtype("<U12")
    for loaded in (TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict()))), pickle.loads(pickle.dumps(binner))):
        got = loaded.transform(X)
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected)


def test_an_absurd_class_label_width_is_refused_before_an_array_of_it_is_made():
    _, data = saved_binner()
    tracemalloc.start()
    try:
        with pytest.raises(ValueError, match="classes_dtype"):
            TreeBinner.from_dict(damaged(data, ["fitted", "classes_dtype"], "<U250000000"))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 16 * MIB, f"{peak / MIB:.0f} MiB"


def saved_binner(criterion="gini"):
    frame, labels, target = make_data(n=300, seed=6)
    y = labels if criterion == "gini" else target
    binner = TreeBinner(criterion, max_leaf_nodes=4, categorical_features=["region"],
                        pos_label=event_label(criterion)).fit(frame, y)
    return binner, binner.to_dict()


# (path into to_dict(), replacement, words of the message)
DAMAGE = [
    (["format_version"], 5, "format_version"),
    (["params", "colour"], "red", "unknown parameters"),
    (["params", "max_depth"], 0, "max_depth"),
    (["params", "criterion"], "entropy", "criterion"),
    (["fitted", "n_features_in"], 3, "feature_names_in"),
    (["fitted", "feature_names_in"], ["income", "age", "children", "area"], "name"),
    (["fitted", "classes"], ["bad"], "classes"),
    (["fitted", "classes_dtype"], "not a dtype", "classes"),
    (["fitted", "classes_dtype"], "<i1", "classes"),  # the labels "bad" and "good" are not int8
    (["fitted", "columns", 0, "count"], [1, 2], "count"),
    (["fitted", "columns", 0, "weight"], [-1.0, 1.0, 1.0, 1.0, 1.0], "weight"),
    (["fitted", "columns", 0, "stats"], "many", "stats"),
    (["fitted", "columns", 0, "predictions"], [0, 1, 1, 0, 2], "predictions"),
    (["fitted", "columns", 0, "engine", "thresholds"], [3.0, 1.0, 2.0], "thresholds"),
    (["fitted", "columns", 0, "engine", "thresholds"], [math.nan, 1.0, 2.0], "thresholds"),
    (["fitted", "columns", 0, "engine", "predictions"], [0, 1, 7, 0], "predictions"),
    (["fitted", "columns", 0, "engine", "bin_weights"], ["a", "b"], "bin_weights"),
    (["fitted", "columns", 0, "engine", "kind"], "categorical_classification", "kind"),
    (["fitted", "columns", 0, "engine", "format_version"], 99, "format_version"),
    (["fitted", "columns", 3, "categories"], ["a", "a", "b", "c", "d"], "categories"),
    (["fitted", "columns", 3, "categories"], [["a"], "b", "c", "d", "e"], "categories"),
    (["fitted", "columns", 3, "engine", "split_features"], [0, 1, 99], "split_features"),
    (["fitted", "columns", 3, "name"], "zone", "name"),
    # Numbers past what their field holds: a clear refusal, not an OverflowError or an infinity.
    (["params", "max_leaf_nodes"], 2**64, "max_leaf_nodes"),
    (["params", "min_gain"], 10**400, "min_gain"),
    (["fitted", "columns", 0, "special_values"], [10**400], "special_values"),
    (["fitted", "columns", 0, "weight", 0], 10**400, "weight"),
    (["fitted", "columns", 0, "count", 0], 2**64, "count"),
    (["fitted", "columns", 0, "engine", "bin_counts", 0], 2**64, "bin_counts"),
    (["fitted", "classes_dtype"], "<U3", "classes"),  # would cut "good" to "goo"
    (["fitted", "classes"], [math.nan, 1.0], "classes"),
    (["fitted", "classes_dtype"], "(3,)<U4", "classes_dtype"),
    # The engine's own numbers: finite, not negative, and the column's sums of its leaves.
    (["fitted", "columns", 0, "engine", "bin_weights", 1], math.nan, "bin_weights"),
    (["fitted", "columns", 0, "engine", "bin_weights", 1], -78.0, "bin_weights"),
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 1], math.inf, "bin_stats"),
    # Valid numbers that are not the saved ones: the checksum's to refuse.
    (["fitted", "columns", 0, "engine", "bin_weights", 1], 79.0, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_counts", 1], 79, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_counts", 4], 17, "checksum"),  # the missing-value bin
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 1], -61.0, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 1], 60.0, "checksum"),
    (["fitted", "columns", 0, "engine", "missing_stats", 0], 5.0, "checksum"),
    (["fitted", "columns", 0, "engine", "predictions", 0], 0, "checksum"),
    (["fitted", "columns", 0, "weight", 1], 79.0, "checksum"),
    (["fitted", "columns", 0, "stats", 1, 0], 29.0, "checksum"),
    (["fitted", "columns", 3, "engine", "bin_counts", 0], 59, "checksum"),  # a grouped categorical column
]

# The same for a regression binner: an engine prediction (float32) past its range, and
# valid sums of w*y and w*y^2 that are not the saved ones.
REGRESSION_DAMAGE = [
    (["fitted", "columns", 0, "engine", "predictions", 0], 1e39, "predictions"),
    (["fitted", "columns", 0, "engine", "predictions", 0], -11.0, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 1], -1.0, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 1], 8000.0, "checksum"),
    (["fitted", "columns", 0, "engine", "bin_stats", 0, 0], -600.0, "checksum"),
    (["fitted", "columns", 0, "engine", "missing_stats", 1], 1500.0, "checksum"),
    (["fitted", "columns", 0, "stats", 0, 1], -951.5, "stats"),
    (["fitted", "columns", 0, "predictions", 4], 10**400, "predictions"),
]


@pytest.mark.parametrize("criterion, path, value, words",
                         [("gini", *d) for d in DAMAGE] + [("squared_error", *d) for d in REGRESSION_DAMAGE],
                         ids=[f"{c}-" + ".".join(map(str, d[0])) + f"={d[1]!r}"[:40]
                              for c, table in (("gini", DAMAGE), ("squared_error", REGRESSION_DAMAGE)) for d in table])
def test_from_dict_refuses_a_damaged_state_naming_the_field(criterion, path, value, words):
    _, data = saved_binner(criterion)
    # The checks of the fields come before the checksum's, which covers everything else.
    with pytest.raises(ValueError, match=words):
        TreeBinner.from_dict(damaged(data, path, value))


@pytest.mark.parametrize("key, value", [("bin_weights", math.nan), ("bin_weights", -1.0), ("bin_stats", math.inf)])
def test_setstate_checks_the_engine_numbers_as_from_dict_does(key, value):
    binner, _ = saved_binner()
    state = copy.deepcopy(binner.__getstate__())
    state["fitted"]["columns"][0]["engine"][key].flat[1] = value
    # Signed anew, so that the checks of the fields are what refuses it.
    state["checksum"] = binner_checksum(state["params"], state["output_config"], state["fitted"])
    with pytest.raises(ValueError, match=key):
        TreeBinner.__new__(TreeBinner).__setstate__(state)


def test_setstate_refuses_an_unknown_format_version():
    binner, _ = saved_binner()
    state = binner.__getstate__()
    state["format_version"] = 0
    with pytest.raises(ValueError, match="format_version"):
        TreeBinner.__new__(TreeBinner).__setstate__(state)
