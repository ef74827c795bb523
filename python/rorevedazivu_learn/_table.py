"""The binning table of a fitted column: one row per bin, the missing-value bin last.

Columns: bin; interval (numeric column, "(lower, upper]", or "special <value>" for
a special value's bin) or categories; count and weight of the training rows;
prediction; then for classification the training weight of each class
("weight_<label>"), for a binary target also event_rate (the weighted share of the
event class), woe and iv (see _outputs for the convention; the column's total
information value is in DataFrame.attrs["iv"]); for regression the weighted mean
and standard deviation of the target in the bin.
"""

from typing import Any

import numpy as np

from ._outputs import predictions, woe_iv
from ._routing import category_leaves, leaf_to_bin

MISSING_LABEL = "missing"
MISSING_CATEGORY_LABEL = "missing or unknown"
SPECIAL_LABEL = "special {}"


def import_pandas():
    try:
        import pandas as pd
    except ImportError as error:
        raise ImportError(
            "binning_table returns a pandas DataFrame, and pandas is not installed; "
            "install it with: pip install 'rorevedazivu[pandas]' (or pip install pandas)."
        ) from error
    return pd


def bin_labels(column, most_categories=None):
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


def bin_thresholds(column):
    """The upper bound of each tree bin of a numeric column, +inf last: the upper
    threshold of its last leaf."""
    leaf_bins = column["leaf_bins"]
    last_leaves = np.searchsorted(leaf_bins, np.arange(leaf_bins[-1] + 1), side="right") - 1
    return column["engine"]["thresholds"][last_leaves]


def bin_categories(column):
    """Per bin the list of categories it holds (the categories of its leaves), none
    in the missing-value bin (which receives missing and unknown categories)."""
    categories = column["categories"]
    bins = leaf_to_bin(column)[category_leaves(column)[:-1]]
    members: list[list[Any]] = [[] for _ in range(len(column["count"]))]
    for category, b in zip(categories, bins.tolist()):
        members[b].append(category)
    return members


def _distinct_texts(values):
    """The values written with as few significant digits (6 at least) as keep them apart."""
    for digits in range(6, 18):
        texts = [f"{value:.{digits}g}" for value in values]
        if len(set(texts)) == len(texts):
            return texts
    return [repr(float(value)) for value in values]


def binning_table(column, classes, event_class, criterion):
    pd = import_pandas()
    table = {
        "bin": np.arange(len(column["count"])),
        "categories" if column["categories"] is not None else "interval": bin_labels(column),
        "count": column["count"],
        "weight": column["weight"],
        "prediction": predictions(column, classes),
    }
    stats, weight = column["stats"], column["weight"]
    with np.errstate(invalid="ignore", divide="ignore"):
        if classes is not None:
            for k, label in enumerate(classes.tolist()):
                table[f"weight_{label}"] = stats[:, k]
            if len(classes) == 2:
                table["event_rate"] = stats[:, event_class] / stats.sum(axis=1)
                woe, iv = woe_iv(column, event_class)
                table["woe"], table["iv"] = woe, iv
        else:
            table["mean"] = stats[:, 0] / weight
            table["std"] = np.sqrt(stats[:, 1] / weight)
    frame = pd.DataFrame(table)
    frame.attrs["column"] = column["name"]
    frame.attrs["criterion"] = criterion
    if "iv" in table:
        frame.attrs["iv"] = float(table["iv"].sum())
    return frame
