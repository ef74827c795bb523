"""Criterion names: normalisation, aliases and the refusal messages."""

import numpy as np
import pytest

import Rorevedazivu as rvz
from module_helpers import CLASSIFIERS, REGRESSORS, train

CLASSIFICATION_MESSAGE = "criterion must be 'gini', 'entropy', or 'log_loss' (got '{}')"
REGRESSION_MESSAGE = "criterion must be 'squared_error' or 'absolute_error' (got '{}')"


X_ONE = np.arange(10, dtype=np.float32).reshape(-1, 1)
EYE = np.eye(10, dtype=np.float32)
Y_REAL = np.array([0, 0, 0, 0, 0, 0, 0, 0, 1, 50], dtype=np.float32)
# With one split allowed, each class's two criteria bin or predict these differently.
DATA = {
    rvz.UnivariateClassificationDiscretizer: (X_ONE, np.array([2, 0, 0, 2, 0, 1, 0, 0, 1, 1], dtype=np.uint64)),
    rvz.CategoricalClassificationDiscretizer: (EYE, np.array([0, 1, 2, 2, 0, 0, 1, 2, 1, 0], dtype=np.uint64)),
    rvz.UnivariateRegressionDiscretizer: (X_ONE, Y_REAL),
    rvz.CategoricalRegressionDiscretizer: (EYE, Y_REAL),
}


def _fingerprint(model):
    X, y = DATA[type(model)]
    features = np.arange(X.shape[1], dtype=np.uint64)
    train(model, X, features, y, maxLeafNodes=2, **({"numClasses": 3} if type(model) in CLASSIFIERS else {}))
    return model.transform(X).tolist(), model.getBinPredictions().tolist()


@pytest.mark.parametrize("cls", CLASSIFIERS)
@pytest.mark.parametrize("given, canonical", [
    ("gini", "gini"), ("  GINI \n", "gini"), (b"gini", "gini"), (bytearray(b"Gini"), "gini"),
    ("entropy", "entropy"), (" Log_Loss ", "entropy"), ("LOG_LOSS", "entropy"), ("\tEntropy\r", "entropy"),
])
def test_classification_names(cls, given, canonical):
    assert _fingerprint(cls(given)) == _fingerprint(cls(canonical))


@pytest.mark.parametrize("cls", REGRESSORS)
@pytest.mark.parametrize("given, canonical", [
    ("squared_error", "squared_error"), ("MSE", "squared_error"), (" mse ", "squared_error"),
    ("absolute_error", "absolute_error"), ("MAE", "absolute_error"), ("\nAbsolute_Error ", "absolute_error"),
])
def test_regression_names(cls, given, canonical):
    assert _fingerprint(cls(given)) == _fingerprint(cls(canonical))


@pytest.mark.parametrize("cls, first, second", [
    (CLASSIFIERS[0], "gini", "entropy"), (CLASSIFIERS[1], "gini", "entropy"),
    (REGRESSORS[0], "squared_error", "absolute_error"), (REGRESSORS[1], "squared_error", "absolute_error"),
])
def test_criteria_choose_different_discretizers(cls, first, second):
    assert _fingerprint(cls(first)) != _fingerprint(cls(second))


@pytest.mark.parametrize("cls, given, shown", [
    (CLASSIFIERS[0], "Gini Index", "gini index"),
    (CLASSIFIERS[1], "squared_error", "squared_error"),
    (CLASSIFIERS[0], "", ""),
    (CLASSIFIERS[1], " \t\n", ""),
    (REGRESSORS[0], "  L1  ", "l1"),
    (REGRESSORS[1], "gini", "gini"),
    (REGRESSORS[0], "", ""),
])
def test_unknown_names_quote_the_normalised_text(cls, given, shown):
    message = CLASSIFICATION_MESSAGE if cls in CLASSIFIERS else REGRESSION_MESSAGE
    with pytest.raises(ValueError) as error:
        cls(given)
    assert str(error.value) == message.format(shown)
