"""The checksum a saved TreeBinner carries: a pickle, joblib file or dict whose numbers,
parameters or keys changed since it was saved is refused as damaged, even where every
number is still a valid one; a binner of this format without its checksum is refused,
while one of format 2 saved before binners carried one still loads."""

import copy
import json
import pickle

import joblib
import numpy as np
import pytest

from helpers import damaged, make_data
from rorevedazivu_learn import TreeBinner


@pytest.fixture(scope="module")
def fitted():
    frame, labels, target = make_data(n=400, seed=8)
    binners = {
        "gini": TreeBinner(max_leaf_nodes=5, categorical_features=["region"], special_values={"age": [30.0]},
                           pos_label="good"),
        "squared_error": TreeBinner("squared_error", max_leaf_nodes=5, categorical_features="auto"),
    }
    return frame, {name: binner.fit(frame, labels if name == "gini" else target) for name, binner in binners.items()}


def payloads(binner):
    """The float64 and float32 arrays of the fitted state, by where they are: what a flipped
    low bit changes to another valid number."""
    for j, column in enumerate(binner._model.state["columns"]):
        arrays = {**{f"engine.{key}": value for key, value in column["engine"].items()}, **column}
        for key, value in arrays.items():
            if isinstance(value, np.ndarray) and value.dtype.kind == "f" and value.size and value.any():
                yield f"columns[{j}].{key}", value


def flipped(blob, array, bit):
    """blob with one bit flipped in the first nonzero number of array's bytes in it."""
    start = blob.find(array.tobytes())
    assert start >= 0, "the array's bytes are not in the file"
    byte = start + int(np.flatnonzero(array.ravel())[0]) * array.itemsize + bit // 8
    return blob[:byte] + bytes([blob[byte] ^ (1 << bit % 8)]) + blob[byte + 1:]


@pytest.mark.parametrize("criterion", ["gini", "squared_error"])
def test_a_pickle_with_a_flipped_bit_in_any_array_is_refused_as_damaged(fitted, criterion):
    _, binners = fitted
    binner = binners[criterion]
    blob = pickle.dumps(binner)
    checked = 0
    for _, array in payloads(binner):
        # The lowest bit of the mantissa: a number as valid as before, and a different model.
        with pytest.raises(ValueError, match="damaged"):
            pickle.loads(flipped(blob, array, bit=0))
        checked += 1
    assert checked >= 10


def test_random_bit_flips_in_array_payloads_are_refused_as_damaged(fitted):
    _, binners = fitted
    binner = binners["gini"]
    blob = pickle.dumps(binner)
    arrays = list(payloads(binner))
    rng = np.random.default_rng(0)
    for _ in range(200):
        _, array = arrays[rng.integers(len(arrays))]
        bit = int(rng.integers(array.itemsize * 8))
        with pytest.raises(ValueError, match="checksum: does not match the saved binner: it is damaged"):
            pickle.loads(flipped(blob, array, bit))


def test_a_joblib_file_with_a_flipped_bit_is_refused_as_damaged(fitted, tmp_path):
    _, binners = fitted
    binner = binners["squared_error"]
    path = tmp_path / "binner.joblib"
    joblib.dump(binner, path)
    array = dict(payloads(binner))["columns[0].engine.thresholds"]
    path.write_bytes(flipped(path.read_bytes(), array, bit=0))
    with pytest.raises(ValueError, match="damaged"):
        joblib.load(path)


def test_an_edited_dict_is_refused_and_so_is_one_without_its_checksum(fitted):
    _, binners = fitted
    data = binners["gini"].to_dict()
    thresholds = data["fitted"]["columns"][0]["engine"]["thresholds"]
    edited = damaged(data, ["fitted", "columns", 0, "engine", "thresholds", 0], thresholds[0] + 0.25)
    with pytest.raises(ValueError, match="checksum.*damaged"):
        TreeBinner.from_dict(edited)
    del edited["checksum"]
    with pytest.raises(ValueError, match="checksum: missing: a binner of format 3 always carries one"):
        TreeBinner.from_dict(edited)


# Edits that no check of a field can see: parameters, a class weight of a bin
# (its WoE moves).
EDITS = [
    (["params", "output"], "woe", "checksum.*damaged"),
    (["params", "min_samples_leaf"], 0.25, "checksum.*damaged"),
    (["fitted", "columns", 1, "stats", 3, 1], 0.0, "checksum.*damaged"),
]


@pytest.mark.parametrize("path, value, words", EDITS, ids=[".".join(map(str, e[0])) for e in EDITS])
def test_edits_the_field_checks_cannot_see_are_refused_by_the_checksum(fitted, path, value, words):
    _, binners = fitted
    binner = binners["gini"]
    with pytest.raises(ValueError, match=words):
        TreeBinner.from_dict(damaged(binner.to_dict(), path, value))
    state = copy.deepcopy(binner.__getstate__())
    target = state
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = value if np.ndim(target) == 0 or path[0] == "params" else np.float64(value)
    with pytest.raises(ValueError, match=words):
        TreeBinner.__new__(TreeBinner).__setstate__(state)


@pytest.mark.parametrize("key", ["checksum", "params", "fitted", "format_version"])
def test_a_flipped_bit_in_a_key_name_is_refused(fitted, key):
    _, binners = fitted
    binner = binners["gini"]
    renamed = key[:-1] + chr(ord(key[-1]) ^ 1)
    for saved, load in ((binner.to_dict(), TreeBinner.from_dict),
                        (binner.__getstate__(), TreeBinner.__new__(TreeBinner).__setstate__)):
        saved[renamed] = saved.pop(key)
        with pytest.raises(ValueError, match="format_version|unknown keys"):
            load(saved)


@pytest.mark.parametrize("value", [5, "sha256:0", b"sha256", ["sha256"]])
def test_a_checksum_of_another_form_is_refused(fitted, value):
    _, binners = fitted
    data = binners["gini"].to_dict()
    with pytest.raises(ValueError, match="checksum"):
        TreeBinner.from_dict({**data, "checksum": value})


@pytest.mark.parametrize("criterion", ["gini", "squared_error"])
def test_pickle_joblib_and_dict_carry_one_checksum(fitted, criterion, tmp_path):
    frame, binners = fitted
    binner = binners[criterion]
    data = binner.to_dict()
    assert json.loads(json.dumps(data, allow_nan=False))["checksum"] == data["checksum"]
    joblib.dump(binner, tmp_path / "binner.joblib")
    for loaded in (pickle.loads(pickle.dumps(binner)), joblib.load(tmp_path / "binner.joblib"),
                   TreeBinner.from_dict(data)):
        assert loaded.to_dict()["checksum"] == data["checksum"]
        np.testing.assert_array_equal(loaded.transform(frame), binner.transform(frame))
    state = binner.__getstate__()
    assert state["checksum"] == data["checksum"]
    del state["checksum"]
    with pytest.raises(ValueError, match="checksum: missing"):
        TreeBinner.__new__(TreeBinner).__setstate__(state)
