"""The binning table of a fitted column: one row per bin, the missing-value bin last.

Columns: bin; interval (numeric column, "(lower, upper]", or "special <value>" for
a special value's bin) or categories; count and weight of the training rows;
prediction; then for classification the training weight of each class
("weight_<label>"), for a binary target also event_rate (the weighted share of the
event class), woe and iv (see _outputs for the convention; the column's total
information value is in DataFrame.attrs["iv"]); for regression the weighted mean
and standard deviation of the target in the bin. On request a last "total" row
sums count, weights and iv and gives the event rate, or mean and standard
deviation, of all training rows (its bin is <NA>: the bin column turns Int64).
"""

from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import NDArray

from ._column_state import ColumnState
from ._optional import optional_import
from ._outputs import bin_means, event_rates, predictions, target_spread, woe_iv
from ._rates import target_rate
from ._routing import column_bins

if TYPE_CHECKING:
    import pandas as pd  # optional: imported when a table is made

MISSING_LABEL = "missing"
MISSING_CATEGORY_LABEL = "missing or unknown"
SPECIAL_LABEL = "special {}"
TOTAL_LABEL = "total"


def import_pandas():
    return optional_import("pandas", "binning_table and summary return DataFrames of pandas", "pandas", "pandas")


def bin_labels(column: ColumnState, most_categories: int | None = None) -> list[str]:
    """A short text per bin: its interval or its categories (the first
    most_categories of a bin and how many more, when given); the missing-value bin
    last."""
    categories = column["categories"]
    if categories is not None:
        return [_category_text(members, most_categories) for members in bin_categories(column)]
    texts = _distinct_texts(bin_thresholds(column)[:-1])
    lowers = ["-inf"] + texts
    intervals = [f"({lower}, {upper}]" for lower, upper in zip(lowers, texts)] + [f"({lowers[-1]}, inf)"]
    specials = [SPECIAL_LABEL.format(text) for text in _distinct_texts(column["special_values"])]
    return intervals + specials + [MISSING_LABEL]


def _category_text(members, most):
    if not members:
        return MISSING_CATEGORY_LABEL
    if most is None or len(members) <= most:
        return ", ".join(map(str, members))
    return ", ".join(map(str, members[:most])) + f", ... ({len(members) - most} more)"


def bin_thresholds(column: ColumnState) -> NDArray[np.float64]:
    """The upper bound of each tree bin of a numeric column, +inf last."""
    upper = column_bins(column).upper
    assert upper is not None, "a numeric column's bins have thresholds"
    return upper


def bin_categories(column: ColumnState) -> list[list[Any]]:
    """Per bin the list of categories it holds, none in the missing-value bin (which
    receives missing and unknown categories)."""
    members: list[list[Any]] = [[] for _ in range(len(column["count"]))]
    for category, b in (column_bins(column).bin_of or {}).items():
        members[b].append(category)
    return members


def _distinct_texts(values):
    """The values written with as few significant digits (6 at least) as keep them apart."""
    for digits in range(6, 18):
        texts = [f"{value:.{digits}g}" for value in values]
        if len(set(texts)) == len(texts):
            return texts
    return [repr(float(value)) for value in values]


def binning_table(column: ColumnState, classes: np.ndarray | None, event_class: int | None, criterion: str,
                  totals: bool = False) -> "pd.DataFrame":
    pd = import_pandas()
    label = "categories" if column["categories"] is not None else "interval"
    table: dict[str, Any] = {
        "bin": np.arange(len(column["count"])),
        label: bin_labels(column),
        "count": column["count"],
        "weight": column["weight"],
        "prediction": predictions(column, classes),
    }
    stats = column["stats"]
    if classes is not None:
        for k, name in enumerate(classes.tolist()):
            table[f"weight_{name}"] = stats[:, k]
        if len(classes) == 2 and event_class is not None:
            table["event_rate"] = event_rates(column, event_class)
            table["woe"], table["iv"] = woe_iv(column, event_class)
    else:
        table["mean"] = bin_means(column)
        with np.errstate(invalid="ignore", divide="ignore"):
            table["std"] = np.sqrt(stats[:, 1] / column["weight"])
    frame = pd.DataFrame(table)
    if totals:
        row = _totals_row(table, column, label, event_class)
        # The row's empty cells take their column's missing value where its dtype has one
        # (float, string); a column of integer or boolean labels turns object to hold None.
        dtypes = {key: dtype if dtype.kind == "f" or pd.api.types.is_string_dtype(dtype) else object
                  for key, dtype in frame.dtypes.items() if key not in row}
        dtypes["bin"] = "Int64"
        last = pd.DataFrame([row], columns=frame.columns).astype(dtypes)
        frame = pd.concat([frame.astype(dtypes), last], ignore_index=True)
    frame.attrs["column"] = column["name"]
    frame.attrs["criterion"] = criterion
    if "iv" in table:
        frame.attrs["iv"] = float(table["iv"].sum())
    return frame


def _totals_row(table: dict[str, Any], column: ColumnState, label: str, event_class: int | None) -> dict[str, object]:
    """The row under the bins: sums of count, weights and iv; the overall event rate,
    or mean and standard deviation; no bin, prediction or woe."""
    row: dict[str, object] = {key: values.sum() for key, values in table.items()
                              if key in ("count", "weight", "iv") or key.startswith("weight_")}
    row.update({"bin": None, label: TOTAL_LABEL})
    stats = column["stats"]
    if "event_rate" in table:
        row["event_rate"] = target_rate(stats[:, event_class].sum(), column["weight"].sum())
    if "mean" in table:
        mean, _, total = target_spread(column)
        row.update(mean=mean, std=np.sqrt(total / column["weight"].sum()))
    return row
