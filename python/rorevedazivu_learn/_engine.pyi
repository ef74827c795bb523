"""Type stub of the private engine module: the four kinds of tree binning model, trained and
routed without the interpreter lock, saved to and restored from plain dicts of NumPy arrays; and
the exact merge of a column's candidate bins under constraints.

A saved state's num_classes is the width of its class statistics: one past the largest label
trained on (classes above every label carry no weight and are not kept).

Arguments are converted in order, each as its annotation says: one of the wrong type raises a
TypeError naming it, what it must be and what was given. Every ValueError names the argument too,
and a failed call leaves a model as it was. train and train_codes refuse sample weights that are
negative or not finite, and under squared error over one feature, weights that leave a bin
without weight (all 0, or lost beside far larger weights in the float64 sums); train refuses a
feature index beyond X's columns and, for the one-feature kinds, an empty features; transform
refuses an X without a column the model reads."""

from typing import Any, ClassVar, TypeAlias

import numpy
from numpy.typing import NDArray

FORMAT_VERSION: int

# What a training call returns: the bin of every training row (the missing-value bin last), and
# per bin the rows' count, weight and statistics as summarise_bins gives them; None when no
# model grew (no finite value).
Trained: TypeAlias = tuple[NDArray[numpy.int64], dict[str, NDArray[Any]]] | None

class _Engine:
    # The saved format: the kind a state names, and the NumPy dtype of each field's
    # array besides the header ("" for a number).
    KIND: ClassVar[str]
    STATE_FIELDS: ClassVar[dict[str, str]]
    def __init__(self, criterion: str = ...) -> None: ...
    def transform(self, X: NDArray[numpy.float32]) -> NDArray[numpy.uint64]: ...
    @property
    def trained(self) -> bool: ...
    @property
    def num_leaves(self) -> int: ...
    def get_state(self) -> dict[str, Any]: ...

# min_leaf_size and min_leaf_weight: every child of a split holds at least that many rows and
# that much training weight (0: no limit). min_leaf_weight must be finite and >= 0, and above 0
# it needs finite, non-negative weights (ValueError otherwise).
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
        min_leaf_weight: float = 0.0,
        sample_weight: object = None,
    ) -> Trained: ...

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
        min_leaf_weight: float = 0.0,
        sample_weight: object = None,
    ) -> Trained: ...

class UnivariateClassification(_ClassificationEngine):
    @staticmethod
    def from_state(state: dict[str, Any]) -> UnivariateClassification: ...

class UnivariateRegression(_RegressionEngine):
    @staticmethod
    def from_state(state: dict[str, Any]) -> UnivariateRegression: ...

class CategoricalClassification(_ClassificationEngine):
    @staticmethod
    def from_state(state: dict[str, Any]) -> CategoricalClassification: ...
    def train_codes(
        self,
        codes: NDArray[numpy.int64],
        num_categories: int,
        y: NDArray[numpy.uint64],
        num_classes: int,
        min_leaf_size: int = 1,
        min_gain_split: float = 1e-07,
        max_depth: int = 0,
        max_leaf_nodes: int = 0,
        min_leaf_weight: float = 0.0,
        sample_weight: object = None,
    ) -> Trained:
        """Trains from one category code per row: codes[i] in [0, num_categories) gives row i
        that category, -1 none. The model (and its saved state) is exactly the one train gives
        on the one-hot matrix of the codes (num_categories columns) with features
        0 .. num_categories-1, but that matrix is never built: memory grows with rows plus
        categories. A code outside [-1, num_categories), num_categories 0 or above 2**32 and
        lengths that differ raise ValueError; a failed call leaves the model as it was."""

class CategoricalRegression(_RegressionEngine):
    @staticmethod
    def from_state(state: dict[str, Any]) -> CategoricalRegression: ...
    def train_codes(
        self,
        codes: NDArray[numpy.int64],
        num_categories: int,
        y: NDArray[numpy.float32],
        min_leaf_size: int = 1,
        min_gain_split: float = 1e-07,
        max_depth: int = 0,
        max_leaf_nodes: int = 0,
        min_leaf_weight: float = 0.0,
        sample_weight: object = None,
    ) -> Trained:
        """Trains from one category code per row, as CategoricalClassification.train_codes."""

def merge_bins(
    criterion: str,
    weight: NDArray[numpy.float64],
    stats: NDArray[numpy.float64],
    *,
    trend: str = "none",
    max_bins: int = 0,
    min_bin_weight: float = 0.0,
    min_events: float = 0.0,
    min_non_events: float = 0.0,
    event_class: int = 1,
    y: NDArray[numpy.float32] | None = None,
    sample_weight: NDArray[numpy.float32] | None = None,
    counts: NDArray[numpy.uint64] | None = None,
) -> NDArray[numpy.uint64] | None:
    """The least-cost partition of m candidate bins (in value order) into runs of consecutive
    candidates, as the ends (exclusive, ascending, the last m) of the merged bins; None when no
    partition satisfies the constraints.

    criterion: "gini", "entropy", "squared_error" or "absolute_error". weight: (m,) candidate
    weights. stats: (m, c) class weights (c >= 2 classes), or for regression the 2 columns
    [sum of w*y, sum of w*(y - candidate mean)^2]. trend: "none", "ascending", "descending",
    "peak", "valley" or "auto" (2 classes at most), on the bins' event rates (event_class) or
    mean targets. max_bins: at most that many bins (0: no limit). min_bin_weight, min_events,
    min_non_events: every bin's least weight, event and non-event weight (the last two for
    classes only). y, sample_weight, counts: for "absolute_error" only, and required there:
    the rows' targets and weights candidate by candidate, counts[k] rows for candidate k.
    Bad arguments raise ValueError (TypeError where they cannot be converted)."""

def summarise_bins(
    bins: NDArray[numpy.int64],
    n_bins: int,
    y: NDArray[Any],
    sample_weight: NDArray[numpy.float32] | None = None,
    num_classes: int = 0,
) -> dict[str, NDArray[Any]]:
    """Per bin of [0, n_bins), the rows' "count" (int64), "weight" and "stats" (float64, shape
    (n_bins, c)), summed in row order: with num_classes > 0 the class weights of the labels y
    (c = num_classes), else c = 2 columns [sum of w*y, sum of w*(y - bin mean)^2] of the real
    targets y (a bin without weight has mean 0). sample_weight None means all ones. A bin outside
    [0, n_bins), a label not below num_classes, lengths that differ and a table of more than
    2**32 values (n_bins, c or n_bins * c above it) raise ValueError."""

def float32_columns(X: numpy.ndarray, start: int, stop: int) -> NDArray[numpy.float32]:
    """Columns [start, stop) of a 2-D float32 or float64 X (any memory order and strides) as a new
    C-ordered float32 array of shape (stop - start, X.shape[0]), one column per row, converted as
    astype(numpy.float32) converts, read without the interpreter lock. Another dtype, another number
    of dimensions, or columns outside X raise ValueError."""
