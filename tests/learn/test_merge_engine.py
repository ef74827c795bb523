"""The private engine module's merge_bins: its answers on small cases, None when no partition
satisfies the constraints, and its refusals of bad arguments."""

import re

import numpy as np
import pytest

from rorevedazivu_learn import _engine

# Four candidates whose event rate rises, then falls at the last one.
CLASS_WEIGHT = np.array([4.0, 4.0, 4.0, 4.0])
CLASS_STATS = np.array([[3.0, 1.0], [2.0, 2.0], [1.0, 3.0], [2.0, 2.0]])

# Three candidates of rows (1, 2), (10, 11) and (20), unit weights.
ROWS_Y = np.array([1, 2, 10, 11, 20], np.float32)
ROWS_WEIGHT = np.ones(5, np.float32)
ROWS_COUNTS = np.array([2, 2, 1], np.uint64)
ROWS_CANDIDATE_WEIGHT = np.array([2.0, 2.0, 1.0])
ROWS_STATS = np.array([[3.0, 0.5], [21.0, 0.5], [20.0, 0.0]])
ROWS = {"y": ROWS_Y, "sample_weight": ROWS_WEIGHT, "counts": ROWS_COUNTS}


@pytest.mark.parametrize(
    "criterion,weight,stats,options,expected",
    [
        ("gini", CLASS_WEIGHT, CLASS_STATS, {}, [1, 2, 3, 4]),
        ("gini", CLASS_WEIGHT, CLASS_STATS, {"trend": "ascending"}, [1, 2, 4]),
        ("entropy", CLASS_WEIGHT, CLASS_STATS, {"trend": "peak", "max_bins": 2}, [1, 4]),
        ("entropy", CLASS_WEIGHT, CLASS_STATS, {"min_events": 3.0, "min_non_events": 3.0}, [2, 4]),
        ("squared_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS, {"max_bins": 2}, [1, 3]),
        ("squared_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS, {"trend": "descending"}, [3]),
        ("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS, ROWS, [1, 2, 3]),
        ("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS, {"min_bin_weight": 2.0, **ROWS}, [1, 3]),
    ],
)
def test_merge_bins_finds_the_least_cost_partition(criterion, weight, stats, options, expected):
    ends = _engine.merge_bins(criterion, weight, stats, **options)
    assert ends.dtype == np.uint64
    np.testing.assert_array_equal(ends, expected)


@pytest.mark.parametrize("options", [{"min_bin_weight": 17.0}, {"min_events": 9.0, "trend": "auto"}])
def test_merge_bins_gives_none_when_nothing_is_feasible(options):
    assert _engine.merge_bins("gini", CLASS_WEIGHT, CLASS_STATS, **options) is None


def three_class_stats():
    return np.array([[1.0, 2.0, 1.0], [2.0, 1.0, 1.0]])


@pytest.mark.parametrize(
    "args,options,error,message",
    [
        (("mse", CLASS_WEIGHT, CLASS_STATS), {}, ValueError, "criterion must be 'gini', 'entropy', 'squared_error'"),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"trend": "up"}, ValueError, "trend must be 'none', 'ascending'"),
        (("gini", CLASS_WEIGHT[:3], CLASS_STATS), {}, ValueError, "stats must have one row per candidate bin (3), got 4"),
        (("gini", CLASS_STATS, CLASS_STATS), {}, ValueError, "weight must be a 1D numpy array"),
        (("gini", CLASS_WEIGHT, CLASS_WEIGHT), {}, ValueError, "stats must be a 2D numpy array"),
        (("gini", np.array([], float), np.zeros((0, 2))), {}, ValueError, "at least one candidate bin is required"),
        (("gini", -CLASS_WEIGHT, CLASS_STATS), {}, ValueError, "weight must be finite and not negative"),
        (("gini", CLASS_WEIGHT, CLASS_STATS * np.nan), {}, ValueError, "stats must be finite"),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"event_class": 2}, ValueError, "event_class must be below"),
        (("gini", CLASS_WEIGHT[:2], three_class_stats()), {"trend": "peak"}, ValueError, "a trend needs 2 classes, got 3"),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"min_bin_weight": np.inf}, ValueError, "min_bin_weight must be finite"),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"min_events": -1.0}, ValueError, "min_events must be finite"),
        (("squared_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS), {"min_events": 1.0}, ValueError, "classification only"),
        (("squared_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS), ROWS, ValueError, "for 'absolute_error' only"),
        (("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS), {"y": ROWS_Y}, ValueError, "needs y, sample_weight"),
        (
            ("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS),
            {**ROWS, "counts": np.array([2, 2, 2], np.uint64)},
            ValueError,
            "counts must sum to the length of y",
        ),
        (
            ("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS),
            {**ROWS, "y": np.full(5, np.nan, np.float32)},
            ValueError,
            "y must be finite",
        ),
        (
            ("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS),
            {**ROWS, "sample_weight": ROWS_WEIGHT.reshape(1, 5)},
            ValueError,
            "sample_weight must be a 1D numpy array",
        ),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"max_bins": -1}, TypeError,
         "max_bins must be an integer from 0 to 2**64 - 1, got -1 (int)"),
        (("gini", "heavy", CLASS_STATS), {}, TypeError,
         "weight must be an array NumPy can cast to float64, got 'heavy' (str)"),
        (("gini", CLASS_WEIGHT, CLASS_STATS), {"trend": None}, TypeError, "trend must be a str, got None (NoneType)"),
        (("absolute_error", ROWS_CANDIDATE_WEIGHT, ROWS_STATS), {**ROWS, "counts": "many"}, TypeError,
         "counts must be an array NumPy can cast to uint64, got 'many' (str)"),
        (("gini", CLASS_WEIGHT, CLASS_STATS, "ascending"), {}, TypeError, "incompatible function arguments"),
    ],
)
def test_merge_bins_refuses_bad_arguments(args, options, error, message):
    with pytest.raises(error, match=re.escape(message)):
        _engine.merge_bins(*args, **options)
