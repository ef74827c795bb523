"""Shared fixtures: the four classes and the worked examples they are checked on."""

import numpy as np
import pytest

import Rorevedazivu as rvz

CLASSIFIERS = [rvz.UnivariateClassificationDiscretizer, rvz.CategoricalClassificationDiscretizer]
REGRESSORS = [rvz.UnivariateRegressionDiscretizer, rvz.CategoricalRegressionDiscretizer]
ALL_CLASSES = CLASSIFIERS + REGRESSORS


def is_classifier(cls):
    return cls in CLASSIFIERS


def train(model, X, features, y, **kwargs):
    """Trains any of the four classes, giving numClasses to classifiers."""
    if is_classifier(type(model)):
        kwargs.setdefault("numClasses", 2)
    return model.Train(X, features, y, **kwargs)


@pytest.fixture
def value_data():
    """One feature with values 1..4: labels 0,0,1,1 split at 2.5; targets 1,2,3,10 split at 3.5."""
    X = np.array([[1.0], [2.0], [3.0], [4.0]], dtype=np.float32)
    return X, np.array([0], dtype=np.uint64)


@pytest.fixture
def indicator_data():
    """Indicators A, B, C, one per sample: s0, s1 have A; s2, s3 have B; s4, s5 have C."""
    X = np.zeros((6, 3), dtype=np.float32)
    for sample, feature in enumerate([0, 0, 1, 1, 2, 2]):
        X[sample, feature] = 1.0
    return X, np.array([0, 1, 2], dtype=np.uint64)


def outputs(model):
    """Everything a trained model answers, as plain Python values for comparison."""
    return (
        model.getBinPredictions().tolist(),
        model.getLeafNodeWeights(),
        [a.tolist() for a in model.getInSampleDiscretizations()],
        model.numLeaves,
    )
