"""Saving and loading a fitted TreeBinner: pickle and joblib across processes, the
JSON dict, a state saved by an earlier version, and refusal of damaged states."""

import json
import math
import pickle
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from helpers import damaged, make_data, run_python
from rorevedazivu_learn import TreeBinner

SAVED = Path(__file__).parent / "data" / "binner_format1.json"

WRITER = """
import pickle, sys
import joblib, numpy as np
sys.path.insert(0, sys.argv[2])
from helpers import make_data
from rorevedazivu_learn import TreeBinner
frame, labels, _ = make_data(n=500, seed=11)
binner = TreeBinner(max_leaf_nodes=6, categorical_features="auto", output="woe", n_jobs=2).fit(frame, labels)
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


def test_a_state_saved_by_format_1_still_loads_and_transforms_as_it_did():
    saved = json.loads(SAVED.read_text())
    binner = TreeBinner.from_dict(saved["binner"])
    rows = pd.DataFrame(saved["rows"])
    for output, expected in saved["expected"].items():
        got = binner.set_params(output=output).transform(rows)
        if output == "woe":
            np.testing.assert_allclose(got, expected, rtol=1e-12)
        else:
            assert got.tolist() == expected, output


def saved_binner():
    frame, labels, _ = make_data(n=300, seed=6)
    binner = TreeBinner(max_leaf_nodes=4, categorical_features=["region"]).fit(frame, labels)
    return binner, binner.to_dict()


# (path into to_dict(), replacement, words of the message)
DAMAGE = [
    (["format_version"], 3, "format_version"),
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
]


@pytest.mark.parametrize("path, value, words", DAMAGE, ids=[".".join(map(str, d[0])) + f"={d[1]!r}" for d in DAMAGE])
def test_from_dict_refuses_a_damaged_state_naming_the_field(path, value, words):
    _, data = saved_binner()
    with pytest.raises(ValueError, match=words):
        TreeBinner.from_dict(damaged(data, path, value))


def test_setstate_refuses_an_unknown_format_version():
    binner, _ = saved_binner()
    state = binner.__getstate__()
    state["format_version"] = 0
    with pytest.raises(ValueError, match="format_version"):
        TreeBinner.__new__(TreeBinner).__setstate__(state)
