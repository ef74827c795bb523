"""summary(): every figure against the same figure computed from the training rows."""

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import roc_auc_score

from helpers import make_data
from rorevedazivu_learn import TreeBinner

SHARED = ["column", "kind", "n_bins", "missing_share", "special_share", "min_bin_share", "hhi"]


def float32_weights(seed, n):
    """Weights as the engine holds them (float32), so that sums over rows agree with its own."""
    return np.random.default_rng(seed).uniform(0.5, 2.0, n).astype(np.float32).astype(np.float64)


@pytest.fixture(scope="module")
def binary():
    frame, labels, _ = make_data(n=2000, seed=50)
    # A special value held by non-events only: a bin without events.
    frame.loc[np.flatnonzero(labels == "bad")[:40], "age"] = -99.0
    weights = float32_weights(50, len(frame))
    # And one no training row holds: an empty bin, which lacks neither.
    specials = {"age": [-99], "income": [12345.0]}
    binner = TreeBinner("entropy", max_leaf_nodes=6, categorical_features="auto", special_values=specials,
                        pos_label="good").fit(frame, labels, weights)
    return binner, frame, labels == "good", weights


def weighted_ks(score, positive, weights):
    """The largest gap between the weighted distribution functions of score among
    positives and negatives, at every distinct score."""
    cuts = np.unique(score)[:, None]
    below = score[None, :] <= cuts
    positives = below @ (weights * positive) / (weights * positive).sum()
    negatives = below @ (weights * ~positive) / (weights * ~positive).sum()
    return np.abs(positives - negatives).max()


def shares_from_rows(binner, frame, weights, j, n_bins):
    bins = binner.set_params(output="index").transform(frame)[:, j]
    return bins, np.bincount(bins, weights, minlength=n_bins) / weights.sum()


def test_binary_summary_matches_the_rows(binary):
    binner, frame, event, weights = binary
    summary = binner.summary()
    assert list(summary.columns) == SHARED + ["iv", "gini", "ks", "n_bins_no_event", "n_bins_no_nonevent", "trend"]
    assert list(summary["column"]) == list(binner.get_feature_names_out())
    woe = binner.set_params(output="woe").transform(frame)
    for j, row in summary.iterrows():
        name = row["column"]
        bins, shares = shares_from_rows(binner, frame, weights, j, row["n_bins"])
        n_special = 1 if name in ("age", "income") else 0
        n_tree = row["n_bins"] - 1 - n_special
        assert row["kind"] == ("categorical" if name == "region" else "numeric")
        assert row["missing_share"] == pytest.approx(shares[-1], rel=1e-9)
        assert row["special_share"] == pytest.approx(shares[n_tree:-1].sum(), rel=1e-9)
        assert row["min_bin_share"] == pytest.approx(shares[:n_tree].min(), rel=1e-9)
        assert row["hhi"] == pytest.approx((shares ** 2).sum(), rel=1e-9)
        assert row["iv"] == binner.iv_[name]
        auc = roc_auc_score(~event, woe[:, j], sample_weight=weights)
        assert row["gini"] == pytest.approx(2 * auc - 1, rel=1e-9)
        assert row["ks"] == pytest.approx(weighted_ks(woe[:, j], event, weights), rel=1e-9)
        events = np.bincount(bins, weights * event, minlength=len(shares))
        non_events = np.bincount(bins, weights * ~event, minlength=len(shares))
        assert row["n_bins_no_event"] == ((events == 0) & (shares > 0)).sum()
        assert row["n_bins_no_nonevent"] == ((non_events == 0) & (shares > 0)).sum()
    assert summary.set_index("column").loc["age", "n_bins_no_event"] >= 1
    assert summary.set_index("column").loc["region", "trend"] == "none"  # categories have no value order
    assert (summary["gini"] > 0).all() and (summary["ks"] > 0).all()


def ranked(shape, criterion):
    rng = np.random.default_rng(51)
    x = rng.uniform(-1, 1, (4000, 1))
    signal = 3 * shape(x[:, 0]) + rng.normal(size=len(x))
    return x, (signal > np.median(signal)).astype(int) if criterion == "gini" else signal


@pytest.mark.parametrize("criterion, shape, params, expected", [
    ("gini", lambda x: x, {"monotonic_trend": "ascending"}, "ascending"),
    ("gini", lambda x: -x, {"monotonic_trend": "descending"}, "descending"),
    ("gini", np.abs, {"monotonic_trend": "valley"}, "none"),
    ("gini", lambda x: x, {"max_n_bins": 1}, "none"),  # one bin has no trend
    ("squared_error", lambda x: -x, {"monotonic_trend": "descending"}, "descending"),
    ("squared_error", lambda x: x * x, {"monotonic_trend": "valley"}, "none"),
])
def test_trend_follows_the_event_rate_or_mean_in_value_order(criterion, shape, params, expected):
    X, y = ranked(shape, criterion)
    binner = TreeBinner(criterion, max_leaf_nodes=8, **params).fit(X, y)
    assert binner.summary()["trend"][0] == expected


def test_regression_summary_gives_the_share_of_variance_the_bins_explain():
    frame, _, target = make_data(n=1500, seed=52)
    weights = float32_weights(52, len(frame))
    binner = TreeBinner("squared_error", max_leaf_nodes=6, categorical_features="auto").fit(frame, target, weights)
    summary = binner.summary()
    assert list(summary.columns) == SHARED + ["trend", "variance_explained"]
    y = target.astype(np.float64)
    total = weights @ (y - np.average(y, weights=weights)) ** 2
    for j, row in summary.iterrows():
        bins, shares = shares_from_rows(binner, frame, weights, j, row["n_bins"])
        with np.errstate(invalid="ignore"):  # an empty bin's mean: no row reads it
            means = np.bincount(bins, weights * y, len(shares)) / np.bincount(bins, weights, len(shares))
        within = weights @ (y - means[bins]) ** 2
        assert row["variance_explained"] == pytest.approx(1 - within / total, rel=1e-6)
        assert row["hhi"] == pytest.approx((shares ** 2).sum(), rel=1e-9)
    assert 0 < summary["variance_explained"].min() < summary["variance_explained"].max() < 1


def test_several_classes_get_the_class_free_columns():
    frame, labels, _ = make_data(n=900, seed=53, classes=("x", "y", "z"))
    summary = TreeBinner(max_leaf_nodes=4, categorical_features="auto").fit(frame, labels).summary()
    assert list(summary.columns) == SHARED
    assert isinstance(summary, pd.DataFrame) and len(summary) == 4
