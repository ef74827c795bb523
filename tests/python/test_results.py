"""End-to-end results of all four classes on small worked examples."""

import math

import numpy as np
import pytest

import Rorevedazivu as rvz
from module_helpers import outputs

NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("criterion", ["gini", "entropy"])
def test_univariate_classification(value_data, criterion):
    X, features = value_data
    model = rvz.UnivariateClassificationDiscretizer(criterion)
    model.Train(X, features, [0, 0, 1, 1], 2)
    assert outputs(model) == ([0, 1], [2.0, 2.0, 0.0], [[0, 1], [2, 3], []], 2)
    probe = np.array([[2.5], [2.6], [-1e30], [NAN], [INF], [-INF]], dtype=np.float32)
    assert model.transform(probe).tolist() == [0, 1, 0, 2, 2, 2]


def test_univariate_missing_values_bin():
    X = np.array([[1.0], [NAN], [2.0], [INF]], dtype=np.float32)
    model = rvz.UnivariateClassificationDiscretizer()
    model.Train(X, [0], [0, 1, 1, 1], 3, sample_weight=[1, 2, 3, 4])
    assert outputs(model) == ([0, 1], [1.0, 3.0, 6.0], [[0], [2], [1, 3]], 2)


@pytest.mark.parametrize("criterion, predictions", [("squared_error", [2.0, 10.0]), ("absolute_error", [2.0, 10.0])])
def test_univariate_regression(value_data, criterion, predictions):
    X, features = value_data
    model = rvz.UnivariateRegressionDiscretizer(criterion)
    model.Train(X, features, [1, 2, 3, 10], maxDepth=1)
    assert outputs(model) == (predictions, [3.0, 1.0, 0.0], [[0, 1, 2], [3], []], 2)
    assert model.transform(np.array([[3.5], [3.6], [NAN]], dtype=np.float32)).tolist() == [0, 1, 2]


def test_univariate_limits(value_data):
    X, features = value_data
    model = rvz.UnivariateRegressionDiscretizer()
    model.Train(X, features, [1, 2, 3, 10], maxLeafNodes=1)
    assert outputs(model) == ([4.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)
    model.Train(X, features, [1, 2, 3, 10], minLeafSize=3)
    assert model.numLeaves == 1


def test_univariate_column_without_finite_values_changes_nothing(value_data):
    X, features = value_data
    model = rvz.UnivariateClassificationDiscretizer()
    model.Train(np.full((4, 1), NAN, dtype=np.float32), features, [0, 0, 1, 1], 2)
    with pytest.raises(RuntimeError):
        model.getBinPredictions()
    model.Train(X, features, [0, 0, 1, 1], 2)
    before = outputs(model)
    wide = np.hstack([X, np.full((4, 1), NAN, dtype=np.float32)])
    model.Train(wide, [1], [0, 0, 1, 1], 2)
    assert outputs(model) == before
    assert model.transform(X).tolist() == [0, 0, 1, 1]  # still routes the first column


@pytest.mark.parametrize("criterion", ["gini", "entropy"])
def test_categorical_classification_worked_example(indicator_data, criterion):
    X, features = indicator_data
    model = rvz.CategoricalClassificationDiscretizer(criterion)
    model.Train(X, features, [0, 0, 1, 1, 0, 1], 2)
    assert outputs(model) == ([0, 1, 0, 0], [2.0, 2.0, 2.0, 0.0], [[0, 1], [2, 3], [4, 5], []], 3)
    rows = np.array([[0, 0, 1], [0, 1, 1], [1, 1, 0], [NAN, 0, 1], [0, 0, 0]], dtype=np.float32)
    assert model.transform(rows).tolist() == [2, 1, 0, 2, 3]


@pytest.mark.parametrize("criterion, predictions", [
    ("squared_error", [1.0, 5.0, 9.0, 0.0]),
    ("absolute_error", [1.0, 5.0, 9.0, 0.0]),
])
def test_categorical_regression(indicator_data, criterion, predictions):
    X, features = indicator_data
    model = rvz.CategoricalRegressionDiscretizer(criterion)
    model.Train(X, features, [1, 1, 5, 5, 9, 9])
    got = outputs(model)
    assert got[0] == predictions
    assert got[1:] == ([2.0, 2.0, 2.0, 0.0], [[0, 1], [2, 3], [4, 5], []], 3)


def test_categorical_weights_and_limits(indicator_data):
    X, features = indicator_data
    model = rvz.CategoricalClassificationDiscretizer()
    model.Train(X, features, [0, 0, 1, 1, 0, 1], 2, maxDepth=1, sample_weight=[1, 1, 2, 2, 0.5, 0.5])
    predictions, weights, bins, leaves = outputs(model)
    assert leaves == 2 and len(bins) == 3 and bins[-1] == []
    assert math.isclose(sum(weights), 7.0)
