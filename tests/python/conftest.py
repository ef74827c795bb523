"""Shared fixtures: the worked examples the four classes are checked on."""

import numpy as np
import pytest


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
