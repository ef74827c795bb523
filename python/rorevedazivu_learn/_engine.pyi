"""Type stub of the private engine module: the four kinds of tree binning model, trained and
routed without the interpreter lock, saved to and restored from plain dicts of NumPy arrays.

A saved state's num_classes is the width of its class statistics: one past the largest label
trained on (classes above every label carry no weight and are not kept)."""

from typing import Any, Self

import numpy
from numpy.typing import NDArray

FORMAT_VERSION: int

class _Engine:
    def __init__(self, criterion: str = ...) -> None: ...
    def transform(self, X: NDArray[numpy.float32]) -> NDArray[numpy.uint64]: ...
    @property
    def trained(self) -> bool: ...
    @property
    def num_leaves(self) -> int: ...
    def get_state(self) -> dict[str, Any]: ...
    @staticmethod
    def from_state(state: dict[str, Any]) -> Self: ...

class _ClassificationEngine(_Engine):
    def train(
        self,
        X: NDArray[numpy.float32],
        features: NDArray[numpy.uint64],
        y: NDArray[numpy.uint64],
        num_classes: int,
        min_leaf_size: int = 1,
        min_gain_split: float = 1e-07,
        max_depth: int = 0,
        max_leaf_nodes: int = 0,
        sample_weight: object = None,
    ) -> None: ...

class _RegressionEngine(_Engine):
    def train(
        self,
        X: NDArray[numpy.float32],
        features: NDArray[numpy.uint64],
        y: NDArray[numpy.float32],
        min_leaf_size: int = 1,
        min_gain_split: float = 1e-07,
        max_depth: int = 0,
        max_leaf_nodes: int = 0,
        sample_weight: object = None,
    ) -> None: ...

class UnivariateClassification(_ClassificationEngine): ...
class UnivariateRegression(_RegressionEngine): ...
class CategoricalClassification(_ClassificationEngine): ...
class CategoricalRegression(_RegressionEngine): ...
