"""What each bin of a fitted column stands for: its number, its prediction, its weight of evidence.

Weight of evidence (binary targets, event = the class of pos_label): with e_b and n_b the
training weight of events and non-events in bin b, E and N their totals, K the
number of bins (the missing-value bin included) and a = 0.5 added to every bin so
that a bin without events or without non-events still has a finite value:

    woe_b = ln( ((n_b + a) / (N + a K)) / ((e_b + a) / (E + a K)) )
    iv_b  = ((n_b + a) / (N + a K) - (e_b + a) / (E + a K)) * woe_b

A positive WoE means a bin with fewer events than the column on average. A bin
without training weight (an empty missing-value bin, say) tells nothing about the
risk of what lands there: its WoE and IV are 0. The column's information value is
the sum of iv_b over its bins.
"""

from typing import Any

import numpy as np
from numpy.typing import NDArray

from ._column_state import ColumnState
from ._rates import target_rate

SMOOTHING = 0.5


def woe_iv(column: ColumnState, event_class: int) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """(woe, iv) per bin of a column fitted against a binary target whose event is
    the class of code event_class."""
    stats = column["stats"]
    events, non_events = stats[:, event_class], stats[:, 1 - event_class]
    n_bins = len(events)
    non_event_share = (non_events + SMOOTHING) / (non_events.sum() + SMOOTHING * n_bins)
    event_share = (events + SMOOTHING) / (events.sum() + SMOOTHING * n_bins)
    empty = ~(column["weight"] > 0)
    woe = np.where(empty, 0.0, np.log(non_event_share / event_share))
    return woe, np.where(empty, 0.0, (non_event_share - event_share) * woe)


def column_iv(column: ColumnState, event_class: int) -> float:
    """The information value of a column: the sum of its bins' iv_b."""
    return float(woe_iv(column, event_class)[1].sum())


def event_rates(column: ColumnState, event_class: int) -> np.ndarray:
    """The weighted share of the class event_class in each bin (NaN in a bin without weight)."""
    return target_rate(column["stats"][:, event_class], column["weight"])


def bin_means(column: ColumnState) -> np.ndarray:
    """The weighted mean of a regression target in each bin (NaN in a bin without weight)."""
    return target_rate(column["stats"][:, 0], column["weight"])


def target_spread(column: ColumnState) -> tuple[float, float, float]:
    """(mean, between-bin sum of squares, total sum of squares) of a regression
    target over the column's training rows, weighted: the total is the between-bin
    part plus each bin's sum of w*(y - bin mean)^2."""
    weight = column["weight"]
    mean = float(column["stats"][:, 0].sum() / weight.sum())
    means = np.where(weight > 0, bin_means(column), mean)
    between = float(weight @ (means - mean) ** 2)
    return mean, between, between + float(column["stats"][:, 1].sum())


def predictions(column: ColumnState, classes: NDArray[Any] | None) -> NDArray[Any]:
    """The prediction of every bin, the missing-value bin last: a class label from
    classes, or a value."""
    if classes is None:
        return column["predictions"].astype(np.float64)
    return classes[column["predictions"]]


def bin_values(column: ColumnState, output: str, classes: NDArray[Any] | None, event_class: int | None) -> NDArray[Any]:
    """What transform writes for each bin of the column under the given output."""
    if output == "index":
        return np.arange(len(column["count"]), dtype=np.int64)
    if output == "prediction":
        return predictions(column, classes)
    if event_class is None:  # callers check_woe first: this guards the others
        raise ValueError("output='woe' needs a binary classification target.")
    return woe_iv(column, event_class)[0]


def check_woe(classes):
    """WoE needs two classes; the message says what the binner was fitted with."""
    if classes is None:
        raise ValueError("output='woe' needs a binary classification target; this binner was fitted for regression.")
    if len(classes) != 2:
        raise ValueError(
            f"output='woe' needs a binary target; this binner was fitted on {len(classes)} classes "
            f"{classes.tolist()!r}. Use output='index' or 'prediction'."
        )
