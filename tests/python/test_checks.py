"""Argument checks: their order, their messages, and that a failure changes nothing."""

import numpy as np
import pytest

from module_helpers import ALL_CLASSES, CLASSIFIERS, is_classifier, outputs, train

UNTRAINED = "Cannot use discretizer outputs without first training it"
X_MESSAGE = "X must be a 2D numpy array with shape (N_samples, N_features)"

X2 = np.array([[1.0], [2.0], [3.0], [4.0]], dtype=np.float32)
F1 = np.array([0], dtype=np.uint64)
Y4 = np.array([0, 0, 1, 1])

# Checks of the Python layer, for every class. Each row: what is wrong, and the message of the
# first failing check.
CHECK_ORDER = [
    ("X 1-D, everything else wrong too", dict(X=np.ones(4), features=np.zeros((1, 1)), y=np.ones(3)), X_MESSAGE),
    ("X 3-D", dict(X=np.ones((4, 1, 1))), X_MESSAGE),
    ("features 2-D", dict(features=np.zeros((1, 1)), y=np.ones(3)), "features must be a 1D numpy array"),
    ("y 2-D", dict(y=np.ones((4, 1))), "y must be a 1D numpy array"),
    ("y too short", dict(y=np.ones(3), sample_weight=np.ones(2)), "y length must match X.shape[0]"),
    ("weights scalar", dict(sample_weight=1.0), "sample_weights must be a 1D numpy array"),
    ("weights N x 1", dict(sample_weight=np.ones((4, 1))), "sample_weights must be a 1D numpy array"),
    ("weights strings", dict(sample_weight=["a", "b", "c", "d"]), "sample_weights must be a 1D numpy array"),
    ("weights too long", dict(sample_weight=[1, 1, 1, 1, 1]), "sample_weights length must match X.shape[0]"),
]


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_fresh_object_refuses_outputs(cls):
    model = cls()
    for call in (model.getBinPredictions, model.getLeafNodeWeights, model.getInSampleDiscretizations,
                 lambda: model.transform(X2)):
        with pytest.raises(RuntimeError, match=f"^{UNTRAINED}$"):
            call()
    with pytest.raises(ValueError, match="^X must be a 2D"):
        model.transform(np.ones(3, dtype=np.float32))


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_weights_none_equals_ones(cls):
    with_none, with_ones = cls(), cls()
    train(with_none, X2, F1, Y4)
    train(with_ones, X2, F1, Y4, sample_weight=np.ones(4, dtype=np.float32))
    assert outputs(with_none) == outputs(with_ones)
    train(with_ones, X2, F1, Y4, sample_weight=[1, 1, 1, 1])
    assert outputs(with_none) == outputs(with_ones)


# Checks of the core surface as ValueError with the core's messages.
CORE_ERRORS = [
    ("univariate label", CLASSIFIERS[0], dict(y=np.array([0, 1, 5, 1]), numClasses=3),
     "class label 5 is not below numClasses (3)"),
    ("univariate zero classes", CLASSIFIERS[0], dict(numClasses=0), "class label 0 is not below numClasses (0)"),
    ("categorical label", CLASSIFIERS[1], dict(y=np.array([0, 1, 5, 1]), numClasses=3),
     "class label 5 is not below numClasses (3)"),
    ("categorical one class", CLASSIFIERS[1], dict(numClasses=1), "numClasses must be >= 2"),
    ("univariate feature", CLASSIFIERS[0], dict(features=np.array([1])), "features(0) must be < X.n_rows"),
    ("categorical feature", CLASSIFIERS[1], dict(features=np.array([0, 1])), "feature index out of range for X"),
    ("categorical feature -1", CLASSIFIERS[1], dict(features=np.array([-1])), "feature index out of range for X"),
]


REFUSALS = [(f"{case} ({cls.__name__})", cls, change, message)
            for cls in ALL_CLASSES for case, change, message in CHECK_ORDER] + CORE_ERRORS


@pytest.mark.parametrize("case, cls, change, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_train_keeps_the_earlier_model(case, cls, change, message):
    """The first failing check names the problem as ValueError; the model keeps its outputs."""
    model = cls()
    train(model, X2, F1, Y4)
    before = outputs(model)
    args = dict(X=X2, features=F1, y=Y4)
    args.update(change)
    with pytest.raises(ValueError) as error:
        train(model, **args)
    assert str(error.value) == message
    assert outputs(model) == before


@pytest.mark.parametrize("cls", [c for c in ALL_CLASSES if not is_classifier(c)])
def test_nan_targets_refused_with_absolute_error(cls):
    model = cls("absolute_error")
    y = np.array([1.0, np.nan, 2.0, 3.0], dtype=np.float32)
    with pytest.raises(ValueError, match=r"^y must not contain NaN with absolute_error \(y\[1\] is NaN\)$"):
        model.Train(X2, F1, y)
    with pytest.raises(RuntimeError, match=UNTRAINED):
        model.getBinPredictions()


def test_univariate_empty_features_is_index_error():
    with pytest.raises(IndexError):
        train(CLASSIFIERS[0](), X2, np.array([], dtype=np.uint64), Y4)
