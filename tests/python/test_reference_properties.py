"""The module against the plain reference of reference.py, on random small inputs.

Every class and criterion; bins of every training sample, thresholds as transform
shows them, predictions, bin weights and counts; ties, neighbours closer than the
tolerance, NaN and infinities in the features, zero weights, and all four tree limits.

Runs are reproducible by default (profile "ci"); RVZ_HYPOTHESIS_PROFILE=explore
searches with far more examples and fresh random choices.
"""

import math
import os
from typing import List, NamedTuple, Optional

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import reference
import Rorevedazivu as rvz
from module_helpers import outputs

settings.register_profile(
    "ci", max_examples=300, deadline=None, derandomize=True, database=None,
    suppress_health_check=[HealthCheck.too_slow])
settings.register_profile(
    "explore", max_examples=5000, deadline=None, suppress_health_check=[HealthCheck.too_slow])
settings.load_profile(os.environ.get("RVZ_HYPOTHESIS_PROFILE", "ci"))

F32 = np.float32
FLOAT32_MAX = float(np.finfo(F32).max)

# Feature values with many ties, neighbours closer than the 1e-7 tolerance (5e-8 next
# to 0; the float after 1), neighbours the tolerance cannot see (4 and the float after
# it), subnormal, huge and non-finite values; and any other float32.
VALUES = st.one_of(
    st.sampled_from([
        -2.0, -0.0, 0.0, 1e-45, 5e-8, 1.0, float(np.nextafter(F32(1), F32(2))), 1.5, 2.0, 4.0,
        float(np.nextafter(F32(4), F32(5))), 1e30, FLOAT32_MAX, -FLOAT32_MAX, math.nan, math.inf, -math.inf,
    ]),
    st.floats(width=32),
)
# A sample has a category when its value is at least 0.5 in float32.
INDICATORS = st.sampled_from(
    [0.0, 0.0, 0.0, 1.0, 1.0, 0.5, 0.49999997, 2.0, -1.0, math.nan, math.inf, -math.inf])
# Weights and targets on a coarse binary grid, so that every sum is exact and the
# module's running sums equal the reference's fresh ones to the last bit.
WEIGHTS = st.sampled_from([0.0, 0.0, 0.5, 1.0, 1.0, 1.5, 2.0, 3.0])
TARGETS = st.integers(-8, 8).map(lambda k: k / 2)
LIMITS = st.builds(
    reference.Limits,
    min_leaf_size=st.sampled_from([1, 1, 0, 2, 3]),
    min_gain_split=st.sampled_from([1e-7, 1e-7, 0.0, -1.0, 0.01, 0.1]),
    max_depth=st.sampled_from([0, 0, 1, 2, 3]),
    max_leaf_nodes=st.sampled_from([0, 0, 1, 2, 3, 4, 6]),
)

CASES = [
    (rvz.UnivariateClassificationDiscretizer, "gini"),
    (rvz.UnivariateClassificationDiscretizer, "entropy"),
    (rvz.UnivariateRegressionDiscretizer, "squared_error"),
    (rvz.UnivariateRegressionDiscretizer, "absolute_error"),
    (rvz.CategoricalClassificationDiscretizer, "gini"),
    (rvz.CategoricalClassificationDiscretizer, "entropy"),
    (rvz.CategoricalRegressionDiscretizer, "squared_error"),
    (rvz.CategoricalRegressionDiscretizer, "absolute_error"),
]
ONE_FEATURE = (rvz.UnivariateClassificationDiscretizer, rvz.UnivariateRegressionDiscretizer)


class TrainingSet(NamedTuple):
    X: np.ndarray
    features: List[int]
    y: list
    num_classes: int
    weights: Optional[list]
    limits: reference.Limits
    probe: np.ndarray  # further rows to route, beside the training rows

    def train(self, model):
        args = dict(minLeafSize=self.limits.min_leaf_size, minGainSplit=self.limits.min_gain_split,
                    maxDepth=self.limits.max_depth, maxLeafNodes=self.limits.max_leaf_nodes,
                    sample_weight=self.weights)
        if self.num_classes:
            args["numClasses"] = self.num_classes
        model.Train(self.X, np.array(self.features, dtype=np.uint64), self.y, **args)

    def expected(self, criterion, one_feature):
        grow = reference.one_feature if one_feature else reference.several_features
        outcomes = grow(self.X, self.features, self.y, criterion, self.num_classes, self.weights, self.limits)
        return outcomes if one_feature else [outcomes]


def matrix(draw, cells, rows, columns):
    values = draw(st.lists(st.lists(cells, min_size=columns, max_size=columns), min_size=rows, max_size=rows))
    return np.array(values, dtype=F32).reshape(rows, columns)


def one_hot(draw, rows, columns):
    """Indicator rows as one-hot encoding makes them (some with no category), with a
    few cells then set to values of any kind."""
    categories = draw(st.lists(st.integers(-1, columns - 1), min_size=rows, max_size=rows))
    X = np.zeros((rows, columns), dtype=F32)
    for row, category in enumerate(categories):
        if category >= 0:
            X[row, category] = 1
    if rows:
        cell = st.tuples(st.integers(0, rows - 1), st.integers(0, columns - 1), INDICATORS)
        for row, column, value in draw(st.lists(cell, max_size=rows)):
            X[row, column] = value
    return X


@st.composite
def training_sets(draw, criterion, one_feature):
    n = draw(st.integers(0, 16))
    num_features = draw(st.integers(1, 5))
    feature = st.integers(0, num_features - 1)
    if one_feature:
        X = matrix(draw, VALUES, n, num_features)
        features = draw(st.lists(feature, min_size=1, max_size=3))  # only the first entry counts
    else:
        X = one_hot(draw, n, num_features)
        # Usually every feature, in any order; or any list, repeats and gaps included.
        features = draw(st.permutations(range(num_features)) | st.lists(feature, max_size=6))
    if criterion in reference.CLASSIFICATION:
        num_classes = draw(st.integers(1 if one_feature else 2, 4))
        y = draw(st.lists(st.integers(0, num_classes - 1), min_size=n, max_size=n))
    else:
        num_classes = 0
        y = draw(st.lists(TARGETS, min_size=n, max_size=n))
    weights = draw(st.none() | st.none() | st.lists(WEIGHTS, min_size=n, max_size=n))
    probe = one_hot(draw, 4, num_features) if not one_feature else matrix(draw, VALUES, 4, num_features)
    return TrainingSet(X, list(features), y, num_classes, weights, draw(LIMITS), probe)


def threshold_neighbours(thresholds):
    """For each finite threshold, the largest float32 at or below it and the next float32."""
    values = []
    for t in thresholds:
        if math.isfinite(t):
            below = F32(t)
            if float(below) > t:
                below = np.nextafter(below, F32(-np.inf))
            values += [below, np.nextafter(below, F32(np.inf))]
    return values


def routing_probe(data, outcomes, one_feature):
    """Rows that show where every bin begins and ends: the training rows, the drawn rows,
    and for one feature the two floats around every threshold any outcome has."""
    rows = [data.X, data.probe]
    if one_feature:
        extremes = [0.0, -0.0, FLOAT32_MAX, -FLOAT32_MAX, math.nan, math.inf, -math.inf]
        thresholds = [t for m in outcomes if isinstance(m, reference.Model) for t in m.thresholds]
        column = np.array(extremes + threshold_neighbours(thresholds), dtype=F32)
        around = np.zeros((len(column), data.X.shape[1]), dtype=F32)
        around[:, data.features[0]] = column
        rows.append(around)
    else:
        rows.append(np.eye(data.X.shape[1], dtype=F32))
    return np.vstack(rows)


def sorted_bins(bins):
    """Tree bins as sets (equal values may stand in any order), the NaN routing bin as listed."""
    return [sorted(b) for b in bins[:-1]] + [list(bins[-1])]


def observed(model, probe):
    predictions, weights, bins, num_leaves = outputs(model)
    return predictions, weights, sorted_bins(bins), num_leaves, model.transform(probe).tolist()


def described(model, probe):
    num_leaves = len(model.bins) - 1
    return (model.predictions, model.weights, sorted_bins(model.bins), num_leaves,
            [model.route(row) for row in probe])


# The model every object holds before the Train under test; that Train replaces it or,
# when it refuses or finds nothing to train on, keeps it whole.
EARLIER_X = np.array([[1, 0], [2, 1], [3, 1], [4, 0]], dtype=F32)
EARLIER_PROBE = np.array([[0, 0], [2.5, 1], [3.5, 0], [math.nan, math.nan]], dtype=F32)


def train_earlier(model, classification):
    y = [0, 0, 1, 1] if classification else [1.0, 2.0, 3.0, 10.0]
    model.Train(EARLIER_X, np.array([0, 1], dtype=np.uint64), y, *([2] if classification else []))
    return observed(model, EARLIER_PROBE)


@pytest.mark.slow
@pytest.mark.parametrize("cls, criterion", CASES, ids=[f"{c.__name__}-{k}" for c, k in CASES])
@given(data=st.data())
def test_module_agrees_with_reference(cls, criterion, data):
    one_feature = cls in ONE_FEATURE
    training = data.draw(training_sets(criterion, one_feature), label="training set")
    model = cls(criterion)
    earlier = train_earlier(model, criterion in reference.CLASSIFICATION)
    outcomes = training.expected(criterion, one_feature)
    try:
        training.train(model)
    except (ValueError, RuntimeError) as error:
        assert reference.Refused(type(error), str(error)) in outcomes
        assert observed(model, EARLIER_PROBE) == earlier
        return
    if outcomes == [None]:  # no finite value: nothing to train on
        assert observed(model, EARLIER_PROBE) == earlier
        return

    assert_grows_an_expected_tree(model, training, outcomes, one_feature)


def assert_grows_an_expected_tree(model, training, outcomes, one_feature):
    probe = routing_probe(training, outcomes, one_feature)
    got = observed(model, probe)
    expected = [described(m, probe) for m in outcomes if isinstance(m, reference.Model)]
    if len(expected) == 1:
        assert got == expected[0]
    else:  # equal gains in best-first growth: either order may be taken
        assert got in expected
    if one_feature:  # each bin lists its samples in ascending value order
        column = training.X[:, training.features[0]]
        for members in model.getInSampleDiscretizations()[:-1]:
            values = column[members]
            assert np.all(values[:-1] <= values[1:])


def test_equal_gains_in_best_first_growth():
    """Two leaves of equal gain and a budget for one more split: the module grows one of
    the two trees the reference allows. (Random inputs rarely meet this case.)"""
    X = np.array([[6], [3], [2], [4], [6], [8], [2], [1]], dtype=F32)
    training = TrainingSet(X, [0], [1, 0, 1, 1, 0, 1, 0, 0], 2, None, reference.Limits(max_leaf_nodes=3),
                           np.zeros((0, 1), dtype=F32))
    outcomes = training.expected("gini", one_feature=True)
    assert len(outcomes) == 2
    model = rvz.UnivariateClassificationDiscretizer("gini")
    training.train(model)
    assert_grows_an_expected_tree(model, training, outcomes, one_feature=True)
