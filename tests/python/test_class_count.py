"""A class count far above the labels (the sample count passed by mistake, say) gives the
same model as the count the labels need, at the cost of the labels, not of the count."""

import numpy as np
import pytest

import Rorevedazivu as rvz
from conftest import outputs

RNG = np.random.default_rng(4)
N = 200


@pytest.mark.parametrize("cls", [rvz.UnivariateClassificationDiscretizer, rvz.CategoricalClassificationDiscretizer])
@pytest.mark.parametrize("criterion", ["gini", "entropy"])
def test_a_huge_class_count_trains_the_model_of_the_labels(cls, criterion):
    if cls is rvz.UnivariateClassificationDiscretizer:
        X = RNG.normal(size=(N, 1)).astype(np.float32)
        X[::9] = np.nan
        features = np.array([0], np.uint64)
    else:
        X = np.zeros((N, 4), np.float32)
        X[np.arange(N), RNG.integers(0, 4, N)] = 1
        features = np.arange(4, dtype=np.uint64)
    y = RNG.integers(0, 3, N).astype(np.uint64)
    models = []
    for num_classes in (3, 10**9):
        model = cls(criterion)
        model.Train(X, features, y, num_classes, minGainSplit=0)
        models.append(model)
    assert outputs(models[0]) == outputs(models[1])
    np.testing.assert_array_equal(models[0].transform(X), models[1].transform(X))
