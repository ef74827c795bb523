"""The picture of a fitted column: training rows per bin as bars and the target per
bin as a line on a second axis (event rate, class shares or mean), with the same
target over every training row as a dashed reference line; the bins of special
values and the missing-value bin stand apart after a gap, each kind with its own
colour and hatching.

The reference line rather than a rate axis starting at 0: it tells at a glance which
bins are riskier than the column as a whole (the sign of their WoE), and it serves a
regression target too, whose mean may be negative. The legend sits in a band at the
top of the axes that the axis limits keep clear of bars and lines, so that it stays
off the data in a figure of the caller's as well as in one made here, and whatever
title the axes are given later.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import NDArray

from ._column_state import ColumnState
from ._optional import optional_import
from ._outputs import bin_means, event_rates
from ._rates import target_rate
from ._table import bin_labels

if TYPE_CHECKING:
    from matplotlib.axes import Axes

GAP = 0.6  # extra space before the missing-value bin, in bar widths
LABEL_CATEGORIES = 3  # categories named under a bar; the others are counted
BAR_COLOUR = "tab:blue"
SPECIAL_COLOUR = "tab:cyan"
MISSING_COLOUR = "tab:gray"
REFERENCE_COLOUR = "dimgray"
LINE_COLOURS = ["tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown", "tab:pink", "tab:olive"]
# A new figure grows with the bins up to a width that still fits a page or a screen.
MIN_WIDTH, MAX_WIDTH, WIDTH_PER_BIN, HEIGHT = 6.0, 12.0, 0.3, 4.8
FEW_BINS = 12  # up to this many bins the labels are slanted; beyond, upright and thinned out when crowded
LABEL_SPACING = 0.2  # inches of axis per upright bin label
LEGEND_COLUMNS = 3  # more would not fit beside each other in a figure of the least width
LEGEND_FONT = 8
# Share of the axes' height above the data left to the legend: a margin and a share per legend row.
LEGEND_BAND, LEGEND_ROW_BAND = 0.12, 0.09


def plot_column(column: ColumnState, classes: NDArray[Any] | None, event_class: int | None,
                ax: Axes | None = None) -> Axes:
    plt = optional_import("matplotlib.pyplot", "plot draws with matplotlib", "matplotlib", "plot")
    from matplotlib.lines import Line2D
    n_bins = len(column["count"])
    if ax is None:
        # Constrained layout keeps the bin labels inside the figure.
        width = min(MAX_WIDTH, max(MIN_WIDTH, WIDTH_PER_BIN * n_bins + 3.0))
        _, ax = plt.subplots(figsize=(width, HEIGHT), layout="constrained")
    n_apart = len(column["special_values"]) + 1
    n_tree_bins = n_bins - n_apart
    positions = np.append(np.arange(n_tree_bins, dtype=float), n_tree_bins + GAP + np.arange(n_apart))
    colours = [BAR_COLOUR] * n_tree_bins + [SPECIAL_COLOUR] * (n_apart - 1) + [MISSING_COLOUR]
    bars = ax.bar(positions, column["count"], color=colours, edgecolor="black", linewidth=0.5,
                  label="training rows")
    for bar in bars[n_tree_bins:-1]:
        bar.set_hatch("..")
    bars[-1].set_hatch("//")
    _label_bins(ax, positions, bin_labels(column, most_categories=LABEL_CATEGORIES), n_tree_bins)
    specials = f" + {n_apart - 1} special" if n_apart > 1 else ""
    ax.set_xlabel("bin (special values dotted, missing-value bin hatched, apart)" if n_apart > 1
                  else "bin (missing-value bin apart, hatched)")
    ax.set_ylabel("training rows")
    ax.set_title(f"{column['name']}: {n_tree_bins} bins{specials} + missing-value bin")

    line_axis = ax.twinx()
    lines, overall, reference_label = _target_lines(column, classes, event_class)
    marker_size = 6 if n_bins <= 2 * FEW_BINS else 3.5
    for (label, values), reference, colour in zip(lines, overall, LINE_COLOURS):
        # The tree bins are joined; the bins apart get markers of their own.
        line_axis.plot(positions[:n_tree_bins], values[:n_tree_bins], marker="o", markersize=marker_size,
                       color=colour, label=label)
        line_axis.plot(positions[n_tree_bins:], values[n_tree_bins:], marker="D", markersize=marker_size,
                       linestyle="none", color=colour)
        line_axis.axhline(reference, color=colour, linestyle="--", linewidth=1, gid="reference")
    line_axis.set_ylabel("event rate" if classes is not None and len(classes) == 2 else
                         "class share" if classes is not None else "mean target")

    handles = [bars] + [line for line in line_axis.get_lines() if str(line.get_label())[:1] != "_"]
    # One entry stands for every reference line: in the line's colour when there is one line.
    reference_colour = LINE_COLOURS[0] if len(lines) == 1 else REFERENCE_COLOUR
    handles.append(Line2D([], [], color=reference_colour, linestyle="--", linewidth=1, label=reference_label))
    columns = min(len(handles), LEGEND_COLUMNS)
    band = LEGEND_BAND + LEGEND_ROW_BAND * math.ceil(len(handles) / columns)
    ax.set_ylim(0, max(float(np.max(column["count"])), 1.0) / (1 - band))
    line_axis.set_ylim(*_limits_below(np.concatenate([values for _, values in lines] + [overall]), band))
    # On the line's axis, which is drawn over the bars' axis.
    line_axis.legend(handles=handles, loc="upper center", ncols=columns, fontsize=LEGEND_FONT, frameon=False)
    return ax


def _label_bins(ax, positions, labels, n_tree_bins):
    """A tick under every bar, labelled: slanted when the bins are few, else upright
    and, when the axis has no room for every label, every k-th tree bin and every
    bin apart."""
    if len(labels) <= FEW_BINS:
        ax.set_xticks(positions, labels, rotation=45, ha="right", fontsize=8)
        return
    figure_width = ax.figure.get_figwidth() * ax.get_position().width
    room = max(1, int(figure_width / LABEL_SPACING) - (len(labels) - n_tree_bins))
    step = math.ceil(n_tree_bins / room)
    shown = [text if k >= n_tree_bins or k % step == 0 else "" for k, text in enumerate(labels)]
    ax.set_xticks(positions, shown, rotation=90, fontsize=7)


def _limits_below(values, band):
    """Limits of an axis that put the finite values below the top band of the axes."""
    finite = values[np.isfinite(values)]
    low, high = (float(finite.min()), float(finite.max())) if finite.size else (0.0, 1.0)
    margin = 0.05 * (high - low) or 0.05 * abs(high) or 0.05
    low, high = low - margin, high + margin
    return low, low + (high - low) / (1 - band)


def _target_lines(column: ColumnState, classes: NDArray[Any] | None,
                  event_class: int | None) -> tuple[list[tuple[str, NDArray[Any]]], list[Any], str]:
    """((label, value per bin) of each line, the value over every training row of
    each line, the label of those reference lines): the event rate (two classes),
    the share of every class but the first (more classes), or the mean target."""
    stats, weight = column["stats"], column["weight"]
    overall = target_rate(stats.sum(axis=0), weight.sum())
    if classes is None:
        return [("mean", bin_means(column))], [overall[0]], "mean over all rows"
    if len(classes) == 2:
        assert event_class is not None, "a binary target has an event class"
        return ([(f"event rate ({classes[event_class]})", event_rates(column, event_class))], [overall[event_class]],
                "event rate over all rows")
    kept = [k for k in range(len(classes)) if k > 0]
    return ([(f"share of {classes[k]}", event_rates(column, k)) for k in kept], [overall[k] for k in kept],
            "share over all rows")
