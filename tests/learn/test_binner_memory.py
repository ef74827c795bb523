"""Fitting, transforming, saving and loading TreeBinner many times, on several threads and
with refused calls, does not make the process grow."""

import json
import pickle
from concurrent.futures import ThreadPoolExecutor

import pytest

from helpers import make_data
from process_memory import growth, skip_under_sanitizer
from rorevedazivu_learn import TreeBinner, _memory

MIB = 1 << 20


def workload():
    frame, labels, target = make_data(n=3000, seed=5)
    pool = ThreadPoolExecutor(4)

    def run():
        binner = TreeBinner(categorical_features="auto", output="woe", max_leaf_nodes=12, n_jobs=2)
        binner.fit(frame, labels)
        binner.transform(frame)
        list(pool.map(binner.transform, [frame.iloc[:1000], frame.iloc[1000:]]))
        pickle.loads(pickle.dumps(binner)).transform(frame)
        TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict()))).binning_table(0)
        regressor = TreeBinner("absolute_error", categorical_features="auto").fit(frame, target)
        regressor.transform(frame)
        with pytest.raises(ValueError):
            binner.transform(frame.iloc[:, :2])
        with pytest.raises(ValueError):
            TreeBinner.from_dict({**binner.to_dict(), "format_version": 99})

    return run, pool


@skip_under_sanitizer
def test_resident_memory_stops_growing():
    run, pool = workload()
    with pool:
        grown = growth(run, settle=15, rounds=100)
    # Threads and allocator pools move the figure by a few MiB either way; keeping
    # one float64 copy of the frame's four columns per round would add 9.4 MiB.
    assert grown < 8 * MIB, f"grew {grown / MIB:.2f} MiB"


@pytest.mark.parametrize("columns, named", [(["income", "age"], "income"), (["region"], "region")])
def test_a_column_whose_fit_would_not_fit_in_memory_is_refused_naming_it(monkeypatch, columns, named):
    frame, labels, _ = make_data(n=3000, seed=5)
    binner = TreeBinner(categorical_features="auto", max_leaf_nodes=8)
    # 3000 rows need about 0.25 MiB to fit a numeric column, 0.45 MiB a categorical one.
    monkeypatch.setattr(_memory, "available_memory", lambda: 0.2 * MIB)
    with pytest.raises(MemoryError, match=rf"Fitting column '{named}' needs about \d+ MiB, more than the \d+ MiB"):
        binner.fit(frame[columns], labels)
    assert not hasattr(binner, "thresholds_")
    monkeypatch.setattr(_memory, "available_memory", lambda: 1.0 * MIB)
    binner.fit(frame[columns], labels)
