"""Data and tools shared by the binner's tests (a plain module: conftest.py imports nothing from here)."""

import copy
import json
import os
import subprocess
import sys

import numpy as np

CATEGORIES = ["north", "south", "east", "west", "centre"]


def continuous(rng, n):
    """Values like our users': about as many distinct values as rows."""
    return rng.normal(size=n) * 10


def make_data(n=600, seed=0, missing=0.08, classes=("good", "bad")):
    """A pandas DataFrame with two continuous columns, an integer column and a string
    column (some missing values in each), and a noisy class target and real target
    that depend on them."""
    import pandas as pd

    rng = np.random.default_rng(seed)
    income = continuous(rng, n)
    age = rng.uniform(18, 80, n)
    children = rng.integers(0, 4, n).astype(float)
    region = rng.choice(CATEGORIES, n).astype(object)
    score = 0.15 * income - 0.03 * age + (region == "south") - 0.5 * (region == "west") + rng.normal(size=n)
    for column in (income, age, children):
        column[rng.random(n) < missing] = np.nan
    region[rng.random(n) < missing] = None
    frame = pd.DataFrame({"income": income, "age": age, "children": children, "region": region})
    labels = np.where(score > np.median(score), classes[1], classes[0])
    if len(classes) > 2:
        labels = np.asarray(classes)[np.digitize(score, np.quantile(score, np.linspace(0, 1, len(classes) + 1)[1:-1]))]
    return frame, labels, score.astype(np.float32) * 3


# make_data's event class by default: the second of its labels in sorted order, which
# a binner takes when pos_label is None (and warns, labels being text).
EVENT = "good"


def event_label(criterion):
    """pos_label for a binner of make_data's default labels under criterion (None for a real target)."""
    return EVENT if criterion in ("gini", "entropy") else None


def numeric_part(frame):
    """The numeric columns of a make_data frame as a float64 NumPy array."""
    return frame[["income", "age", "children"]].to_numpy(dtype=np.float64)


def snapshot(binner):
    """Everything a binner holds, comparable with ==: its JSON form when fitted, else its parameters."""
    if hasattr(binner, "_fitted"):
        return json.dumps(binner.to_dict(), sort_keys=True)
    return repr(sorted(binner.get_params().items())) + repr(sorted(vars(binner)))


def damaged(data, path, value):
    """A deep copy of a to_dict() result with the entry at path (keys and indices) replaced."""
    data = copy.deepcopy(data)
    target = data
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = value
    return data


def run_python(code, *args, timeout=120):
    """Runs code in a fresh interpreter with the test's environment; returns its stdout."""
    result = subprocess.run(
        [sys.executable, "-c", code, *map(str, args)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=dict(os.environ),
    )
    if result.returncode != 0:
        raise AssertionError(f"subprocess failed ({result.returncode}):\n{result.stderr}")
    return result.stdout
