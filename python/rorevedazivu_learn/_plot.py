"""The picture of a fitted column: training rows per bin as bars and the target per
bin as a line on a second axis (event rate, class shares or mean); the bins of
special values and the missing-value bin stand apart after a gap, each kind with its
own colour and hatching."""

import numpy as np

from ._table import bin_labels

GAP = 0.6  # extra space before the missing-value bin, in bar widths
LABEL_CATEGORIES = 3  # categories named under a bar; the others are counted
BAR_COLOUR = "tab:blue"
SPECIAL_COLOUR = "tab:cyan"
MISSING_COLOUR = "tab:gray"
LINE_COLOURS = ["tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown", "tab:pink", "tab:olive"]


def plot_column(column, classes, event_class, ax=None):
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError(
            "plot draws with matplotlib, which is not installed; "
            "install it with: pip install 'rorevedazivu[plot]' (or pip install matplotlib)."
        ) from error
    if ax is None:
        # Constrained layout keeps the slanted bin labels inside the figure.
        _, ax = plt.subplots(figsize=(max(6.0, 0.6 * len(column["count"]) + 2.0), 4.5), layout="constrained")
    n_apart = len(column["special_values"]) + 1
    n_tree_bins = len(column["count"]) - n_apart
    positions = np.append(np.arange(n_tree_bins, dtype=float), n_tree_bins + GAP + np.arange(n_apart))
    colours = [BAR_COLOUR] * n_tree_bins + [SPECIAL_COLOUR] * (n_apart - 1) + [MISSING_COLOUR]
    bars = ax.bar(positions, column["count"], color=colours, edgecolor="black", linewidth=0.5)
    for bar in bars[n_tree_bins:-1]:
        bar.set_hatch("..")
    bars[-1].set_hatch("//")
    ax.set_xticks(positions, bin_labels(column, most_categories=LABEL_CATEGORIES), rotation=45, ha="right",
                  fontsize=8)
    specials = f" + {n_apart - 1} special" if n_apart > 1 else ""
    ax.set_xlabel("bin (special values dotted, missing-value bin hatched, apart)" if n_apart > 1
                  else "bin (missing-value bin apart, hatched)")
    ax.set_ylabel("training rows")
    ax.set_title(f"{column['name']}: {n_tree_bins} bins{specials} + missing-value bin")

    line_axis = ax.twinx()
    for (label, values), colour in zip(_target_lines(column, classes, event_class), LINE_COLOURS):
        # The tree bins are joined; the bins apart get markers of their own.
        line_axis.plot(positions[:n_tree_bins], values[:n_tree_bins], marker="o", color=colour, label=label)
        line_axis.plot(positions[n_tree_bins:], values[n_tree_bins:], marker="D", linestyle="none", color=colour)
    line_axis.set_ylabel("event rate" if classes is not None and len(classes) == 2 else
                         "class share" if classes is not None else "mean target")
    line_axis.legend(loc="best", fontsize=8)
    return ax


def _target_lines(column, classes, event_class):
    """(label, value per bin) of each line: the event rate (two classes), the share
    of every class but the first (more classes), or the mean target."""
    stats, weight = column["stats"], column["weight"]
    with np.errstate(invalid="ignore", divide="ignore"):
        if classes is None:
            return [("mean", stats[:, 0] / weight)]
        shares = stats / stats.sum(axis=1, keepdims=True)
    if len(classes) == 2:
        return [(f"event rate ({classes[event_class]})", shares[:, event_class])]
    return [(f"share of {label}", shares[:, k]) for k, label in enumerate(classes.tolist()) if k > 0]
