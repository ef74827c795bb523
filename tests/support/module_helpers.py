"""Helpers every test folder may import (the folder is on pytest's pythonpath): the
public module's four classes, training any of them, and what a trained model answers."""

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


def outputs(model):
    """Everything a trained model answers, as plain Python values for comparison."""
    return (
        model.getBinPredictions().tolist(),
        model.getLeafNodeWeights(),
        [a.tolist() for a in model.getInSampleDiscretizations()],
        model.numLeaves,
    )
