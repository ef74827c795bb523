"""Reading the columns of X: block copies of float arrays, integers rounded to float32,
and class codes of labels."""

import math
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from rorevedazivu_learn import TreeBinner, _column_blocks, _engine
from rorevedazivu_learn._columns import Columns, as_float32
from rorevedazivu_learn._targets import class_codes


def awkward_values(rows, columns, seed=0):
    """float64 values with what a float32 conversion must get right: rounding,
    overflow to +-inf, NaN, -0.0 and underflow."""
    values = np.random.default_rng(seed).normal(0, 1e3, (rows, columns))
    values.flat[::7] = np.nan
    values.flat[1::11] = 1e300
    values.flat[2::13] = -1e300
    values.flat[3::17] = -0.0
    values.flat[4::19] = 1e-50
    return values


def as_bits(values):
    return np.ascontiguousarray(values, dtype=np.float32).view(np.uint32)


LAYOUTS = {
    "C float64": lambda v: v,
    "C float32": lambda v: v.astype(np.float32),
    "F float64": lambda v: np.asfortranarray(v),
    "F float32": lambda v: np.asfortranarray(v, dtype=np.float32),
    "reversed rows, every other column": lambda v: v[::-1, ::2],
    "int64 (NumPy converts)": lambda v: np.nan_to_num(np.clip(v, -1e6, 1e6)).astype(np.int64),
    "one column": lambda v: v[:, :1],
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("readers", [1, 2, 3])
@pytest.mark.parametrize("block_bytes", [64 * 2**20, 4 * 40 * 3])  # every column in a block, or 3 per block
def test_numeric_columns_are_numpy_float32_conversions_bit_for_bit(layout, readers, block_bytes, monkeypatch):
    monkeypatch.setattr(_column_blocks, "BLOCK_BYTES", block_bytes)
    with np.errstate(over="ignore"):
        X = LAYOUTS[layout](awkward_values(40, 10))
        expected = [as_bits(X[:, j]) for j in range(X.shape[1])]
    columns = Columns(X, [f"x{j}" for j in range(X.shape[1])], False, readers)
    for j in range(X.shape[1]):
        column = columns.numeric(j)
        assert column.shape == (40, 1) and column.dtype == np.float32 and column.flags.c_contiguous
        np.testing.assert_array_equal(column[:, 0].view(np.uint32), expected[j], err_msg=f"column {j}")
    if columns._blocks is not None:  # every block dropped once its columns were handed out
        assert columns._blocks._blocks == [None] * columns._blocks.n_blocks


def test_threads_reading_columns_at_once_each_get_their_own(monkeypatch):
    monkeypatch.setattr(_column_blocks, "BLOCK_BYTES", 4 * 500 * 4)  # 4 columns a block
    X = awkward_values(500, 24, seed=1)
    columns = Columns(X, [f"x{j}" for j in range(24)], False, readers=4)
    with ThreadPoolExecutor(4) as pool, np.errstate(over="ignore"):
        read = list(pool.map(lambda j: columns.numeric(j)[:, 0], range(24)))
        for j in range(24):
            np.testing.assert_array_equal(read[j].view(np.uint32), as_bits(X[:, j]))


@pytest.mark.parametrize("X, start, stop, message", [
    (np.zeros(5), 0, 1, "X must be a 2D numpy array"),
    (np.zeros((5, 2), dtype=np.int64), 0, 1, "float32 or float64"),
    (np.zeros((5, 2), dtype=">f8"), 0, 1, "native byte order"),
    (np.zeros((5, 2)), 1, 3, "must lie within X's columns"),
    (np.zeros((5, 2)), 2, 1, "must lie within X's columns"),
])
def test_float32_columns_refuses_what_it_cannot_copy(X, start, stop, message):
    with pytest.raises(ValueError, match=message):
        _engine.float32_columns(X, start, stop)


def test_float32_columns_of_empty_selections():
    assert _engine.float32_columns(np.zeros((5, 2)), 1, 1).shape == (0, 5)
    assert _engine.float32_columns(np.zeros((0, 3)), 0, 3).shape == (3, 0)


@pytest.mark.parametrize("y", [
    np.array([2, 0, 1, 2, 2]),
    np.array([-5, 3, -5, 100], dtype=np.int8),
    np.array([True, False, True]),
    np.array([7, 7, 7], dtype=np.uint16),
    np.array([-2**63, 2**63 - 1]),  # too wide a span to count
    np.array([2**64 - 1, 2**63, 5], dtype=np.uint64),  # beyond int64
    np.array(["b", "a", "b"]),
    np.array([1.5, -2.0, 1.5]),
], ids=repr)
def test_class_codes_are_numpy_unique(y):
    classes, codes = class_codes(y)
    expected_classes, expected_codes = np.unique(y, return_inverse=True)
    assert classes.dtype == expected_classes.dtype and codes.dtype == np.uint64
    np.testing.assert_array_equal(classes, expected_classes)
    np.testing.assert_array_equal(codes, expected_codes)


def large_integers():
    """Integers around 2^53, 2^60 and 2^63 - 1 and their negatives, with those a
    rounding through float64 moves: halfway between two float32 values there, plus 1."""
    values = [2**63 - 1, -(2**63)]
    for power in (53, 60, 62):
        half_step = 2 ** (power - 24)  # half the float32 spacing above 2^power
        values += [2**power + 1, 2**power + half_step, 2**power + half_step + 1, 2**power + 3 * half_step + 1,
                   2 ** (power + 1) - 1]
    return values + [-value for value in values[2:]]


@pytest.mark.parametrize("route", ["pandas", "numpy", "numpy with categorical_features"])
def test_large_integers_bin_alike_from_an_object_and_an_int64_column(route):
    import pandas as pd

    values = large_integers()
    rng = np.random.default_rng(3)
    column = np.array(rng.choice(values, 400).tolist(), dtype=object)  # Python ints
    y = rng.integers(0, 2, len(column))
    as_int64 = np.asarray(column.tolist(), dtype=np.int64)[:, None]
    X = column[:, None]
    if route == "pandas":
        X, as_int64 = pd.DataFrame({"x0": pd.Series(column, dtype=object)}), pd.DataFrame({"x0": as_int64[:, 0]})
    expected = TreeBinner(min_samples_leaf=1).fit(as_int64, y)
    params = {"categorical_features": []} if route == "numpy with categorical_features" else {}
    binner = TreeBinner(min_samples_leaf=1, **params).fit(X, y)
    np.testing.assert_array_equal(binner.thresholds_["x0"], expected.thresholds_["x0"])
    np.testing.assert_array_equal(binner.transform(X), expected.transform(as_int64))
    np.testing.assert_array_equal(expected.transform(X), expected.transform(as_int64))


def test_integers_of_any_size_round_once_to_float32():
    rng = np.random.default_rng(4)
    magnitudes = [int(rng.integers(1, 2**62)) << int(shift) for shift in rng.integers(0, 80, 500)]
    values = [m if k % 2 else -m for k, m in enumerate(magnitudes)] + [2**128 - 2**103 - 1, 2**128 - 2**103, 2**127]
    got = as_float32(np.array(values, dtype=object))
    for value, single in zip(values, got.tolist()):
        # Brute force: the nearest float32 (ties to even), or +-inf past the largest one.
        magnitude = abs(value)
        shift = max(magnitude.bit_length() - 24, 0)
        mantissa, rest = magnitude >> shift, magnitude & ((1 << shift) - 1)
        mantissa += rest > (1 << shift) // 2 or (shift and rest == 1 << (shift - 1) and mantissa & 1)
        nearest = float(mantissa << shift) if mantissa << shift < 2**128 else math.inf
        assert single == math.copysign(nearest, value), value
