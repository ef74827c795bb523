"""One row per fitted column: how its bins share the training weight and, by target,
how well they separate it.

Shares are of the column's whole training weight. The tree's bins are the value
intervals (or category groups) before the special-value and missing-value bins.

For a binary target the WoE of each row's bin (see _outputs) is read as a score:
positive WoE means fewer events, so gini is 2 AUC - 1 of the WoE as a score of the
non-events against the events (the same as of -WoE for the events), and ks the
largest gap between the cumulative weight shares of events and of non-events over
the bins in ascending WoE order. Bins of equal WoE are taken together, as equal
scores are, so both are exactly what the per-row scores give.

The trend is that of the event rate (mean for regression) over a numeric column's
tree bins in value order: "ascending" or "descending" when every step rises or
falls, else (one tree bin, a flat step) "none". A categorical column's bins have no
value order: "none".
"""

from typing import TYPE_CHECKING

import numpy as np

from ._column_state import ColumnState
from ._outputs import bin_means, column_iv, event_rates, target_spread, woe_iv
from ._table import import_pandas

if TYPE_CHECKING:
    import pandas as pd  # optional: imported when a table is made


def summary_table(state: dict) -> "pd.DataFrame":
    """The summary of every column of a fitted state, in column order."""
    pd = import_pandas()
    classes, event_class = state["classes"], state["event_class"]
    return pd.DataFrame([_column_row(column, classes, event_class) for column in state["columns"]])


def _column_row(column: ColumnState, classes: np.ndarray | None, event_class: int | None) -> dict[str, object]:
    weight = column["weight"]
    shares = weight / weight.sum()
    n_tree_bins = int(column["leaf_bins"].max()) + 1
    row: dict[str, object] = {
        "column": column["name"],
        "kind": "numeric" if column["categories"] is None else "categorical",
        "n_bins": len(weight),
        "missing_share": float(shares[-1]),
        "special_share": float(shares[n_tree_bins:-1].sum()),
        "min_bin_share": float(shares[:n_tree_bins].min()),
        "hhi": float(shares @ shares),
    }
    if classes is None:
        _, between, total = target_spread(column)
        with np.errstate(invalid="ignore", divide="ignore"):
            explained = np.float64(between) / total  # NaN for a constant target
        row.update(trend=_trend(column, bin_means(column)[:n_tree_bins]), variance_explained=float(explained))
    elif len(classes) == 2 and event_class is not None:
        stats = column["stats"]
        events, non_events = stats[:, event_class], stats[:, 1 - event_class]
        gini, ks = _gini_ks(woe_iv(column, event_class)[0], events, non_events)
        row.update(
            iv=column_iv(column, event_class),
            gini=gini,
            ks=ks,
            n_bins_no_event=int(((events == 0) & (weight > 0)).sum()),
            n_bins_no_nonevent=int(((non_events == 0) & (weight > 0)).sum()),
            trend=_trend(column, event_rates(column, event_class)[:n_tree_bins]),
        )
    return row


def _gini_ks(woe: np.ndarray, events: np.ndarray, non_events: np.ndarray) -> tuple[float, float]:
    """(2 AUC - 1, KS) of the WoE as a score of the non-events against the events,
    from the bins' weights; NaN when either side has no weight."""
    values, group = np.unique(woe, return_inverse=True)
    with np.errstate(invalid="ignore", divide="ignore"):
        event_share = np.bincount(group, events, len(values)) / events.sum()
        non_event_share = np.bincount(group, non_events, len(values)) / non_events.sum()
    # A non-event outranks the events of lower WoE and ties half of those of its own.
    events_below = np.cumsum(event_share) - event_share
    auc = non_event_share @ (events_below + event_share / 2)
    ks = np.abs(np.cumsum(event_share) - np.cumsum(non_event_share)).max()
    return float(2 * auc - 1), float(ks)


def _trend(column: ColumnState, rates: np.ndarray) -> str:
    """"ascending", "descending" or "none" for a numeric column's tree bins in value order."""
    steps = np.diff(rates)
    if column["categories"] is not None or not len(steps):
        return "none"
    if (steps > 0).all():
        return "ascending"
    return "descending" if (steps < 0).all() else "none"
