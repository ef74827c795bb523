"""Reading the columns of X: block copies of float arrays and class codes of labels."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from rorevedazivu_learn import _column_blocks, _engine
from rorevedazivu_learn._columns import Columns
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
