"""The rate of the target in a group of rows: the one definition that tables, plots,
summaries, the grouping of categories and the constrained search share."""

import numpy as np


def target_rate(numerator, weight):
    """The event rate (numerator: the weight of the event class) or the mean
    (numerator: the sum of w*y) of rows of total weight weight, elementwise; NaN
    where there is no weight."""
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.true_divide(numerator, weight)
