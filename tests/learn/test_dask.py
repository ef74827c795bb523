"""TreeBinner on dask collections, on a real cluster of two worker processes started
and stopped here: fits equal to the in-memory fit of the same data, transforms that
stay lazy until computed, a worker killed in the middle of a fit, and the memory
check that refuses a column before any worker runs out."""

import os
import pickle
import signal
import threading
import time

import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

from helpers import make_data, run_python, snapshot
from rorevedazivu_learn import TreeBinner

WORKER_MEMORY = "1GiB"

# distributed warns when a busy machine takes over a second to make the scheduler's scratch folder.
pytestmark = pytest.mark.filterwarnings("ignore:Creating scratch directories:UserWarning")


@pytest.fixture(scope="module")
def client():
    # ":0": the scheduler's HTTP routes take a free port, so that two test runs on one
    # machine do not both ask for 8787 (which the warnings filter turns into an error).
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, memory_limit=WORKER_MEMORY,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        yield client


def dask_frame(frame, npartitions=3):
    return dd.from_pandas(frame, npartitions=npartitions, sort=False)


def dask_vector(values, npartitions=3):
    return dd.from_pandas(pd.Series(values), npartitions=npartitions, sort=False)


def with_categorical_column(frame):
    """make_data's frame plus a pandas categorical column whose categories have an
    order of their own (one never occurs), sorted so that the partitions see the
    categories in different orders and not all of them."""
    order = ["low", "high", "unused", "mid"]
    rng = np.random.default_rng(5)
    level = pd.Categorical(rng.choice(["low", "mid", "high", None], len(frame)), categories=order)
    frame = frame.assign(level=level)
    return frame.sort_values("region", na_position="first", kind="stable").reset_index(drop=True)


def fitted_pair(binner, frame, target, weights, npartitions=3):
    """(binner fitted on the dask collections, binner fitted in memory on the same data
    as dask computes it)."""
    X, y = dask_frame(frame, npartitions), dask_vector(target, npartitions)
    w = None if weights is None else dask_vector(weights, npartitions)
    on_dask = TreeBinner(**binner.get_params()).fit(X, y, sample_weight=w)
    computed = dask.compute(X, y, w)
    in_memory = TreeBinner(**binner.get_params()).fit(*computed[:2], sample_weight=computed[2])
    return on_dask, in_memory, X, computed[0]


CASES = {
    "gini, string labels, weights": (dict(criterion="gini", max_leaf_nodes=6, pos_label="good"), "labels", True),
    "entropy, three classes, no limits": (dict(criterion="entropy"), "three", False),
    "squared_error, weights": (dict(criterion="squared_error", min_samples_leaf=20), "score", True),
    "absolute_error, depth": (dict(criterion="absolute_error", max_depth=3), "score", False),
    "entropy, scorecard limits, special values": (
        dict(criterion="entropy", monotonic_trend="auto", min_bin_size=0.1, max_n_bins=4,
             special_values={"children": [0]}, pos_label="good"), "labels", True),
}


@pytest.mark.parametrize("scheduler", ["cluster", "threads"])
@pytest.mark.parametrize("case", CASES)
def test_fit_and_transform_equal_the_in_memory_binner(client, case, scheduler):
    params, target_name, weighted = CASES[case]
    frame, labels, score = make_data(900, seed=3)
    frame = with_categorical_column(frame)
    targets = {"labels": labels, "score": score, "three": make_data(900, seed=3, classes=("a", "b", "c"))[1]}
    target = targets[target_name]
    weights = np.random.default_rng(4).uniform(0.2, 3, len(frame)) if weighted else None
    binner = TreeBinner(categorical_features="auto", **params)
    config = {} if scheduler == "cluster" else {"scheduler": scheduler}
    with dask.config.set(config):
        on_dask, in_memory, X, computed = fitted_pair(binner, frame, target, weights)
    assert type(on_dask) is TreeBinner
    assert snapshot(on_dask) == snapshot(in_memory)
    assert snapshot(pickle.loads(pickle.dumps(on_dask))) == snapshot(in_memory)
    assert on_dask.categories_["level"][0] in (["low"], ["high"], ["mid"])
    pd.testing.assert_frame_equal(on_dask.binning_table("level"), in_memory.binning_table("level"))
    outputs = ["index", "prediction"] + (["woe"] if target_name == "labels" else [])
    for output in outputs:
        on_dask.set_params(output=output)
        in_memory.set_params(output=output)
        result = on_dask.transform(X)
        assert isinstance(result, dd.DataFrame)
        assert result.npartitions == X.npartitions
        assert list(result.columns) == list(in_memory.get_feature_names_out())
        with dask.config.set(config):
            np.testing.assert_array_equal(result.compute().to_numpy(), in_memory.transform(computed))


def test_dask_arrays_fit_and_transform_like_numpy(client):
    frame, labels, _ = make_data(700, seed=8)
    values = frame[["income", "age", "children"]].to_numpy()
    weights = np.random.default_rng(2).uniform(0.5, 2, len(values))
    X = da.from_array(values, chunks=(250, 2))  # blocks split the columns too
    y, w = da.from_array(labels, chunks=250), da.from_array(weights, chunks=250)
    # n_jobs is a parameter the copy shipped to the workers changes: it must still load there.
    on_dask = TreeBinner(max_leaf_nodes=5, n_jobs=2, pos_label="good").fit(X, y, sample_weight=w)
    in_memory = TreeBinner(max_leaf_nodes=5, n_jobs=2, pos_label="good").fit(values, labels, sample_weight=weights)
    assert snapshot(on_dask) == snapshot(in_memory)
    result = on_dask.transform(X)
    assert isinstance(result, da.Array)
    assert result.chunks[0] == X.chunks[0]
    np.testing.assert_array_equal(result.compute(), in_memory.transform(values))


PARTITION_CATEGORIES = [["b", "a"], ["c", "a", "zz"], ["a", "d"]]


def partition_with_own_categories(i):
    """Partition i: a pandas categorical whose categories differ from partition to
    partition (dask joins them in order of first appearance), a numeric column and a class."""
    categories = PARTITION_CATEGORIES[i]
    rng = np.random.default_rng(i)
    index = pd.RangeIndex(60 * i, 60 * (i + 1))
    level = pd.Categorical(rng.choice(categories[:2] + [None], 60), categories=categories)
    return pd.DataFrame({"level": level, "x": rng.normal(size=60), "label": rng.integers(0, 2, 60)}, index=index)


def test_categories_that_differ_between_partitions_come_in_the_in_memory_order(client):
    meta = partition_with_own_categories(0).iloc[:0]
    frame = dd.from_map(partition_with_own_categories, range(3), meta=meta)
    frame["level"] = frame["level"].cat.as_unknown()
    X, y = frame.drop(columns="label"), frame["label"]
    on_dask = TreeBinner(categorical_features="auto").fit(X, y)
    local = frame.compute()
    in_memory = TreeBinner(categorical_features="auto").fit(local.drop(columns="label"), local["label"])
    assert on_dask.column_states_[0]["categories"] == ["b", "a", "c", "d"]  # "zz" never occurs
    assert snapshot(on_dask) == snapshot(in_memory)
    expected = in_memory.transform(local.drop(columns="label"))
    np.testing.assert_array_equal(on_dask.transform(X).compute().to_numpy(), expected)


def counted_partition(i, marks):
    """Partition i of a frame made on the worker, leaving a file in marks each time it is made."""
    with open(os.path.join(marks, f"{i}-{time.monotonic_ns()}"), "w"):
        pass
    frame, _, _ = make_data(200, seed=i)
    return frame.drop(columns="region").set_axis(range(200 * i, 200 * (i + 1)))


def test_transform_is_lazy_until_computed(client, tmp_path):
    frame, labels, _ = make_data(600, seed=1)
    binner = TreeBinner(max_leaf_nodes=4, pos_label="good").fit(frame.drop(columns="region"), labels)
    marks = str(tmp_path)
    meta = frame.drop(columns="region").iloc[:0]
    X = dd.from_map(counted_partition, range(3), marks=marks, meta=meta)
    result = binner.transform(X)
    assert os.listdir(marks) == []  # building the result made no partition
    computed = result.compute()
    assert len(os.listdir(marks)) == 3
    expected = binner.transform(pd.concat([counted_partition(i, marks) for i in range(3)]))
    np.testing.assert_array_equal(computed.to_numpy(), expected)


ROWS_PER_SLOW_PARTITION = 250_000


def slow_partition(i):
    """A partition of 4 continuous columns and a noisy class: at 10^6 rows a column
    takes the engine most of a second, long enough to lose a worker in the middle."""
    rng = np.random.default_rng(i)
    values = rng.normal(size=(ROWS_PER_SLOW_PARTITION, 4))
    label = (values[:, 0] + rng.normal(size=ROWS_PER_SLOW_PARTITION) > 0).astype(np.int64)
    start = i * ROWS_PER_SLOW_PARTITION
    index = pd.RangeIndex(start, start + ROWS_PER_SLOW_PARTITION)
    return pd.DataFrame({**{f"c{j}": values[:, j] for j in range(4)}, "label": label}, index=index)


def executing_fit(dask_worker):
    """(this worker's pid, whether it is running a column's fit task)."""
    keys = [str(task.key) for task in dask_worker.state.executing]
    return os.getpid(), any(key.startswith("fit_pieces") for key in keys)


def test_a_worker_killed_during_a_fit_changes_nothing(client):
    frame = dd.from_map(slow_partition, range(4))
    X, y = frame.drop(columns="label"), frame["label"]
    params = dict(max_leaf_nodes=64, min_gain=0.0)
    outcome = {}

    def fit():
        try:
            outcome["binner"] = TreeBinner(**params).fit(X, y)
        except BaseException as error:  # reported by the assertion below
            outcome["error"] = error

    fitting = threading.Thread(target=fit)
    fitting.start()
    killed = None
    while fitting.is_alive() and killed is None:
        for pid, running_fit in client.run(executing_fit).values():
            if running_fit:
                os.kill(pid, signal.SIGKILL)
                killed = pid
                break
        time.sleep(0.01)
    fitting.join(timeout=600)
    assert not fitting.is_alive(), "the fit did not end after its worker was killed"
    assert killed is not None, "no column's task was seen running"
    assert "error" not in outcome, outcome.get("error")
    local = pd.concat([slow_partition(i) for i in range(4)])
    in_memory = TreeBinner(**params).fit(local.drop(columns="label"), local["label"])
    assert snapshot(outcome["binner"]) == snapshot(in_memory)
    client.wait_for_workers(2, timeout=60)  # the nanny restarts the killed worker


def test_a_column_too_large_for_a_worker_is_refused_by_name(client):
    # Absolute error without a leaf limit: about 1.7 kB a row with one bin per row,
    # 1 GB for these rows, more than a worker of 1 GiB may give a task.
    rng = np.random.default_rng(0)
    n = 600_000
    frame = pd.DataFrame({"age": rng.integers(18, 80, n) * 1.0, "income": rng.normal(size=n)})
    binner = TreeBinner(criterion="absolute_error", min_weight_fraction_leaf=0, max_leaf_nodes=None)
    before = snapshot(binner)
    workers = set(client.scheduler_info()["workers"])
    with pytest.raises(MemoryError, match=r"column 'age' needs about \d+ MiB on one worker"):
        binner.fit(dask_frame(frame), dask_vector(rng.normal(size=n)))
    assert snapshot(binner) == before
    assert set(client.scheduler_info()["workers"]) == workers  # refused before any worker gathered it


BAD_INPUT = {
    "y in memory": (lambda X, y: (X, y.compute()), ValueError, "y must be a dask collection"),
    "a dask Series as X": (lambda X, y: (X["income"], y), ValueError, "dask DataFrame or a dask Array"),
    "y shorter than X": (lambda X, y: (X, y.partitions[:2]), ValueError, "inconsistent numbers of samples"),
}


@pytest.mark.parametrize("case", BAD_INPUT)
def test_bad_dask_input_leaves_a_fitted_binner_as_it_was(client, case):
    make, error, message = BAD_INPUT[case]
    frame, labels, _ = make_data(300, seed=6)
    numeric = frame.drop(columns="region")
    binner = TreeBinner(max_leaf_nodes=4, pos_label="good").fit(numeric, labels)
    before = snapshot(binner)
    with pytest.raises(error, match=message):
        binner.fit(*make(dask_frame(numeric), dask_vector(labels)))
    assert snapshot(binner) == before


def test_transform_of_dask_input_refuses_in_memory_frames_and_wrong_columns(client):
    frame, labels, _ = make_data(300, seed=6)
    numeric = frame.drop(columns="region")
    binner = TreeBinner(max_leaf_nodes=4, pos_label="good").fit(numeric, labels)
    with pytest.raises(ValueError, match="feature names"):
        binner.transform(dask_frame(numeric.rename(columns={"age": "years"})))
    binner.set_output(transform="pandas")
    with pytest.raises(ValueError, match="set_output"):
        binner.transform(dask_frame(numeric))


def test_the_package_imports_no_dask():
    code = ("import sys, rorevedazivu_learn; "
            "print(sorted(m for m in sys.modules if m.split('.')[0] in ('dask', 'distributed')))")
    assert run_python(code).strip() == "[]"
