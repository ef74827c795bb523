"""Bad input to a TreeBinner: a clear exception, and a fitted binner left exactly as it was."""

import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import NotFittedError

from helpers import make_data, snapshot
from rorevedazivu_learn import TreeBinner


def with_column(frame, name, values):
    return frame.assign(**{name: values})


def transform_without_names(binner, X):
    with pytest.warns(UserWarning, match="does not have valid feature names"):
        binner.transform(X)


# (id, criterion, labels, call on (binner, frame, labels, target), exception, message)
CASES = [
    ("fit: a categorical column without any category", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(with_column(X, "region", pd.Series([None] * len(X), dtype=object)), c), ValueError,
     "Column 'region' has no category"),
    ("fit: a failing column among good ones, in parallel", "gini", ("a", "b"),
     lambda b, X, c, t: b.set_params(n_jobs=2).fit(with_column(X, "region", pd.Series([None] * len(X),
                                                                                      dtype=object)), c),
     ValueError, "Column 'region'"),
    ("fit: one class", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, np.full(len(X), "a")), ValueError, "1 class"),
    ("fit: string target for regression", "squared_error", ("a", "b"),
     lambda b, X, c, t: b.fit(X, c), ValueError, "real-valued target"),
    ("fit: continuous target for classes", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, t), ValueError, "Unknown label type"),
    ("fit: NaN in a regression target", "squared_error", ("a", "b"),
     lambda b, X, c, t: b.fit(X, np.where(np.arange(len(t)) == 3, np.nan, t)), ValueError, "y contains NaN"),
    ("fit: no target", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, None), ValueError, "requires y to be passed"),
    ("fit: target of another length", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, c[:-1]), ValueError, "inconsistent numbers of samples"),
    ("fit: negative sample weight", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, c, sample_weight=-np.ones(len(c))), ValueError, "[Nn]egative"),
    ("fit: infinite sample weight", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X, c, sample_weight=np.full(len(c), np.inf)), ValueError, "infinity"),
    ("fit: strings in a numeric column", "gini", ("a", "b"),
     lambda b, X, c, t: b.set_params(categorical_features=None).fit(X, c), ValueError,
     "Column 'region' is not numeric"),
    ("fit: categorical_features names a missing column", "gini", ("a", "b"),
     lambda b, X, c, t: b.set_params(categorical_features=["zone"]).fit(X, c), ValueError, "'zone'"),
    ("fit: categorical_features index out of range", "gini", ("a", "b"),
     lambda b, X, c, t: b.set_params(categorical_features=[7]).fit(X, c), ValueError, "out of range"),
    ("fit: categorical_features by name without names", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X.to_numpy(), c), ValueError, "no column names"),
    ("fit: a category of an unsupported type", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(with_column(X, "region", [{"a": 1}] * len(X)), c), ValueError, "categories must be"),
    ("fit: no rows", "gini", ("a", "b"),
     lambda b, X, c, t: b.fit(X.iloc[:0], c[:0]), ValueError, "shape|sample"),
    ("transform: fewer columns", "gini", ("a", "b"),
     lambda b, X, c, t: b.transform(X.iloc[:, :3]), ValueError, "missing|features"),
    ("transform: other column names", "gini", ("a", "b"),
     lambda b, X, c, t: b.transform(X.rename(columns={"age": "years"})), ValueError, "feature names"),
    ("transform: wrong column count from NumPy", "gini", ("a", "b"),
     lambda b, X, c, t: transform_without_names(b, np.zeros((3, 2))), ValueError, "2 features"),
    ("transform: strings in a numeric column", "gini", ("a", "b"),
     lambda b, X, c, t: b.transform(with_column(X, "age", "old")), ValueError, "Column 'age' is not numeric"),
    ("transform: woe for three classes", "gini", ("a", "b", "c"),
     lambda b, X, c, t: b.set_params(output="woe").transform(X), ValueError, "binary target"),
    ("transform: woe for regression", "absolute_error", ("a", "b"),
     lambda b, X, c, t: b.set_params(output="woe").transform(X), ValueError, "regression"),
    ("binning_table: unknown column", "gini", ("a", "b"),
     lambda b, X, c, t: b.binning_table("zone"), KeyError, "zone"),
]


@pytest.mark.parametrize("criterion, classes, call, error, message", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_bad_input_is_refused_and_the_fitted_binner_kept(criterion, classes, call, error, message):
    frame, labels, target = make_data(n=300, seed=20, classes=classes)
    y = labels if criterion == "gini" else target
    pos_label = "b" if criterion == "gini" and len(classes) == 2 else None
    binner = TreeBinner(criterion, max_leaf_nodes=6, categorical_features=["region"], pos_label=pos_label).fit(frame, y)
    before = snapshot(binner)
    expected_transform = binner.transform(frame)
    with pytest.raises(error, match=message):
        call(binner, frame, labels, target)
    binner.set_params(n_jobs=None, output="index", categorical_features=["region"])
    assert snapshot(binner) == before
    np.testing.assert_array_equal(binner.transform(frame), expected_transform)


@pytest.mark.parametrize("criterion, classes, message", [
    ("squared_error", None, r"output='woe' needs a binary classification target, while criterion='squared_error'"),
    ("absolute_error", None, r"criterion='absolute_error' bins a real one"),
    ("gini", ("a", "b", "c"), r"output='woe' needs a binary target; y has 3 classes \['a', 'b', 'c'\]"),
])
def test_woe_output_is_refused_at_fit_for_a_target_without_two_classes(criterion, classes, message):
    frame, labels, target = make_data(n=300, seed=23, classes=classes or ("a", "b"))
    binner = TreeBinner(criterion, output="woe")
    with pytest.raises(ValueError, match=message):
        binner.fit(frame[["income", "age"]], target if classes is None else labels)
    assert not hasattr(binner, "thresholds_")


@pytest.mark.parametrize("use", [
    lambda b: b.transform(np.zeros((2, 2))),
    lambda b: b.binning_table(0),
    lambda b: b.plot(0),
    lambda b: b.to_dict(),
])
def test_an_unfitted_binner_says_so(use):
    binner = TreeBinner()
    before = snapshot(binner)
    with pytest.raises(NotFittedError):
        use(binner)
    assert snapshot(binner) == before


def test_unknown_and_missing_categories_go_to_the_missing_value_bin():
    frame, labels, _ = make_data(n=300, seed=21)
    binner = TreeBinner(categorical_features="auto", pos_label="good").fit(frame, labels)
    before = snapshot(binner)
    new = frame.iloc[:4].assign(region=["mars", None, "north", "venus"])
    bins = binner.transform(new)[:, 3]
    missing_bin = len(binner.column_states_[3]["count"]) - 1
    np.testing.assert_array_equal(bins[[0, 1, 3]], missing_bin)
    assert bins[2] < missing_bin
    assert snapshot(binner) == before


def test_a_constant_column_gets_one_bin_and_the_missing_value_bin():
    frame, labels, _ = make_data(n=300, seed=22)
    frame = frame.assign(age=np.where(np.isnan(frame["age"]), np.nan, 42.0))
    binner = TreeBinner(categorical_features="auto", pos_label="good").fit(frame, labels)
    np.testing.assert_array_equal(binner.thresholds_["age"], [np.inf])
    table = binner.binning_table("age")
    assert list(table["interval"]) == ["(-inf, inf)", "missing"]
    assert table["count"].sum() == len(frame)
    bins = binner.transform(frame.assign(age=[-1e30, 0.0, 42.0, np.nan] * 75))[:, 1]
    np.testing.assert_array_equal(bins, [0, 0, 0, 1] * 75)
