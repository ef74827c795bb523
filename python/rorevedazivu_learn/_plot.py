"""The picture of a fitted column: training rows per bin as bars and the target per
bin as a line on a second axis (event rate, class shares or mean), the missing-value
bin set apart by a gap, its own colour and hatching."""

import numpy as np

from ._table import bin_labels

GAP = 0.6  # extra space before the missing-value bin, in bar widths
BAR_COLOUR = "tab:blue"
MISSING_COLOUR = "tab:gray"
LINE_COLOURS = ["tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown", "tab:pink", "tab:olive"]


def plot_column(column, classes, ax=None):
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
    n_tree_bins = len(column["count"]) - 1
    positions = np.append(np.arange(n_tree_bins, dtype=float), n_tree_bins + GAP)
    bars = ax.bar(positions, column["count"], color=[BAR_COLOUR] * n_tree_bins + [MISSING_COLOUR],
                  edgecolor="black", linewidth=0.5)
    bars[-1].set_hatch("//")
    ax.set_xticks(positions, bin_labels(column), rotation=45, ha="right", fontsize=8)
    ax.set_xlabel("bin (missing-value bin apart, hatched)")
    ax.set_ylabel("training rows")
    ax.set_title(f"{column['name']}: {n_tree_bins} bins + missing-value bin")

    line_axis = ax.twinx()
    for (label, values), colour in zip(_target_lines(column, classes), LINE_COLOURS):
        # The tree bins are joined; the missing-value bin gets a marker of its own.
        line_axis.plot(positions[:-1], values[:-1], marker="o", color=colour, label=label)
        line_axis.plot(positions[-1:], values[-1:], marker="D", linestyle="none", color=colour)
    line_axis.set_ylabel("event rate" if classes is not None and len(classes) == 2 else
                         "class share" if classes is not None else "mean target")
    line_axis.legend(loc="best", fontsize=8)
    return ax


def _target_lines(column, classes):
    """(label, value per bin) of each line: the event rate (two classes), the share
    of every class but the first (more classes), or the mean target."""
    stats, weight = column["stats"], column["weight"]
    with np.errstate(invalid="ignore", divide="ignore"):
        if classes is None:
            return [("mean", stats[:, 0] / weight)]
        shares = stats / stats.sum(axis=1, keepdims=True)
    if len(classes) == 2:
        return [(f"event rate ({classes[1]})", shares[:, 1])]
    return [(f"share of {label}", shares[:, k]) for k, label in enumerate(classes.tolist()) if k > 0]
