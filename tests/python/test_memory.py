"""Training and routing many times, refused calls included, does not make the process grow."""

import numpy as np
import pytest

import Rorevedazivu as rvz
from process_memory import growth, skip_under_sanitizer

F32 = np.float32
MIB = 1 << 20


def workload(num_samples=2000, seed=0):
    """One call of every kind on every class: train, route, read, and be refused."""
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(num_samples, 4)).astype(F32)
    X[rng.random(num_samples) < 0.05, 0] = np.nan
    indicators = np.eye(4, dtype=F32)[rng.integers(0, 4, num_samples)]
    labels = (X[:, 1] > 0).astype(np.uint64) + (X[:, 2] > 1)
    targets = (3 * X[:, 1] + rng.normal(size=num_samples)).astype(F32)
    weights = rng.random(num_samples).astype(F32)
    features = np.arange(4, dtype=np.uint64)
    models = [
        (rvz.UnivariateClassificationDiscretizer(c), X, labels, [3]) for c in ("gini", "entropy")
    ] + [
        (rvz.UnivariateRegressionDiscretizer(c), X, targets, []) for c in ("squared_error", "absolute_error")
    ] + [
        (rvz.CategoricalClassificationDiscretizer(c), indicators, labels, [3]) for c in ("gini", "entropy")
    ] + [
        (rvz.CategoricalRegressionDiscretizer(c), indicators, targets, []) for c in ("squared_error", "absolute_error")
    ]

    def run():
        for model, data, y, num_classes in models:
            model.Train(data, features, y, *num_classes, sample_weight=weights, maxLeafNodes=16)
            model.transform(data)
            model.getBinPredictions()
            model.getLeafNodeWeights()
            model.getInSampleDiscretizations()
            with pytest.raises(ValueError):
                model.Train(data, features, y[:-1], *num_classes)
            with pytest.raises((ValueError, IndexError)):
                model.transform(data[:, :0])
        with pytest.raises(ValueError):
            rvz.UnivariateClassificationDiscretizer("gini\0")

    return run


@pytest.mark.slow
@skip_under_sanitizer
def test_resident_memory_stops_growing():
    # Keeping a single copy of one training matrix per round would add 9 MiB.
    assert growth(workload(), settle=30, rounds=300) < 2 * MIB


@pytest.mark.slow
@skip_under_sanitizer
def test_trainings_large_enough_to_reuse_working_memory_stop_growing():
    # Their sorted copies and prefix sums come from the training thread's
    # scratch cache and go back to it: after the first, trainings of the same
    # size map nothing new. A kept 4 * 10^5-sample copy per round would add 1.5 MiB.
    rng = np.random.default_rng(1)
    n = 400_000
    X = rng.normal(size=(n, 1)).astype(F32)
    labels = (X[:, 0] + rng.normal(size=n) > 0).astype(np.uint64)
    targets = (X[:, 0] + rng.normal(size=n)).astype(F32)
    features = np.zeros(1, dtype=np.uint64)

    def run():
        for criterion in ("gini", "entropy"):
            rvz.UnivariateClassificationDiscretizer(criterion).Train(X, features, labels, 2, maxLeafNodes=32)
        for criterion in ("squared_error", "absolute_error"):
            rvz.UnivariateRegressionDiscretizer(criterion).Train(X, features, targets, maxLeafNodes=32)

    # The allocator's thresholds settle over the first few rounds (the bins'
    # member lists are of the size of one such copy), so the watch starts after them.
    assert growth(run, settle=8, rounds=8) < 2 * MIB
