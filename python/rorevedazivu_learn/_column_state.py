"""The fitted state of one column, as the fitted state's "columns" list holds it
(its checks are in _state, its saved form in _persistence)."""

from __future__ import annotations

from typing import Any, NamedTuple, TypedDict

import numpy as np
from numpy.typing import NDArray


class ColumnState(TypedDict):
    """One fitted column: its tree's engine state, how the tree's leaves make bins,
    and per bin (the missing-value bin last) the training rows' count, weight,
    statistics and prediction."""

    name: str
    categories: list[Any] | None
    category_ranks: list[int] | None
    engine: dict[str, Any]
    leaf_bins: NDArray[np.int64]
    special_values: list[float]
    count: NDArray[np.int64]
    weight: NDArray[np.float64]
    stats: NDArray[np.float64]
    predictions: NDArray[Any]


class FittedColumn(NamedTuple):
    """A column fitted or checked in this process: its state and the engine of its
    tree, which routes its numbers. A fit keeps the engine it trained; a loaded state
    gets the one its saved tree restores."""

    state: ColumnState
    engine: Any
