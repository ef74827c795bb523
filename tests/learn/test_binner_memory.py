"""Fitting, transforming, saving and loading TreeBinner many times, on several threads and
with refused calls, does not make the process grow; a column whose fit would not fit in
the memory the process may use is refused before it is fitted."""

import json
import os
import pickle
import subprocess
import sys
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
        binner = TreeBinner(categorical_features="auto", output="woe", max_leaf_nodes=12, n_jobs=2, pos_label="good")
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


@pytest.mark.slow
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
    binner = TreeBinner(categorical_features="auto", max_leaf_nodes=8, pos_label="good")
    # 3000 rows need about 0.3 MiB to fit a numeric column, 0.4 MiB a categorical one.
    monkeypatch.setattr(_memory, "available_memory", lambda: 0.2 * MIB)
    with pytest.raises(MemoryError, match=rf"Fitting column '{named}' needs about \d+ MiB, more than the \d+ MiB"):
        binner.fit(frame[columns], labels)
    assert not hasattr(binner, "thresholds_")
    monkeypatch.setattr(_memory, "available_memory", lambda: 1.0 * MIB)
    binner.fit(frame[columns], labels)


def write_files(root, files):
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)


GIB = 1 << 30
CGROUPS = {
    "v2, the process's own group limited": (
        {"proc": "0::/app/job\n", "app/job/memory.max": f"{4 * GIB}\n", "app/job/memory.current": f"{GIB}\n",
         "app/memory.max": "max\n", "app/memory.current": f"{2 * GIB}\n"}, 3 * GIB, "app/job"),
    "v2, inactive file cache not counted as used": (
        {"proc": "0::/app\n", "app/memory.max": f"{4 * GIB}\n", "app/memory.current": f"{3 * GIB}\n",
         "app/memory.stat": f"anon 5\ninactive_file {GIB}\nactive_file 7\n"}, 2 * GIB, "app"),
    "v2, a group above it limited more": (
        {"proc": "0::/app/job\n", "app/job/memory.max": "max\n", "app/job/memory.current": f"{GIB}\n",
         "app/memory.max": f"{3 * GIB}\n", "app/memory.current": f"{2 * GIB}\n"}, GIB, "app ("),
    "v1 memory controller": (
        {"proc": "5:cpu,cpuacct:/\n4:memory:/docker/abc\n0::/\n",
         "memory/docker/abc/memory.limit_in_bytes": f"{2 * GIB}\n",
         "memory/docker/abc/memory.usage_in_bytes": f"{GIB}\n",
         "memory/docker/abc/memory.stat": f"cache 9\ntotal_inactive_file {GIB // 2}\n"}, 3 * GIB // 2,
        "memory/docker/abc"),
    "v1, a container's own group mounted at the root": (
        {"proc": "4:memory:/docker/abc\n", "memory/memory.limit_in_bytes": f"{2 * GIB}\n",
         "memory/memory.usage_in_bytes": f"{GIB}\n"}, GIB, "memory ("),
    "no limit": ({"proc": "garbage\n0::/app\n", "app/memory.max": "max\n", "app/memory.current": "5\n"}, None, None),
}


@pytest.mark.parametrize("case", CGROUPS)
def test_the_control_group_limit_is_the_least_left_in_the_group_and_those_above(tmp_path, monkeypatch, case):
    files, left, group = CGROUPS[case]
    write_files(tmp_path, {("cgroup" if path == "proc" else f"fs/{path}"): text for path, text in files.items()})
    monkeypatch.setattr(_memory, "CGROUP_LIST", str(tmp_path / "cgroup"))
    monkeypatch.setattr(_memory, "CGROUP_MOUNT", str(tmp_path / "fs"))
    found = _memory.cgroup_memory_left()
    assert (found and found[0]) == left
    if group:
        assert f"control group {tmp_path / 'fs' / group}" in found[1]
        # The least limit wins and is named; the machine's memory no longer counts.
        monkeypatch.setattr(_memory, "available_memory", lambda: 64 * GIB)
        limit, where = _memory.column_memory_limit(2)
        assert limit == left / 2 and where.startswith(f"what the memory limit of control group {tmp_path}")


# A child that fits one float32 column of argv[1] rows against 0/1 labels (n_jobs=argv[2])
# and prints its fitted state, or the MemoryError it got. It measures its own mapped size
# before fitting when asked (argv[3] == "size"), for the parent to set a limit above it.
LIMITED_FIT = """
import json, sys
import numpy as np
from rorevedazivu_learn import TreeBinner

rows, n_jobs = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(0)
X = rng.standard_normal((3, rows), dtype=np.float32).T  # float32 columns, made in place
y = (X[:, 0] + rng.standard_normal(rows, dtype=np.float32) > 0).astype(np.int8)
binner = TreeBinner(max_leaf_nodes=8, n_jobs=n_jobs)
binner.fit(X[:1000], y[:1000])  # loads what a fit loads
if sys.argv[3] == "size":
    print(next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:")))
    sys.exit()
try:
    print(json.dumps(binner.fit(X, y).to_dict()["fitted"], sort_keys=True))
except MemoryError as error:
    print("MemoryError:", error)
"""


def fit_under_address_limit(rows, n_jobs, headroom, stack=None):
    """Runs LIMITED_FIT under an address-space limit of its own mapped size plus
    headroom bytes (its thread stacks of `stack` bytes each, when given)."""
    import resource

    code = LIMITED_FIT if stack is None else f"import threading; threading.stack_size({stack})\n" + LIMITED_FIT
    env = {**os.environ, "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}
    size = int(run([sys.executable, "-c", code, str(rows), str(n_jobs), "size"], env=env))
    limit = size + headroom
    return run([sys.executable, "-c", code, str(rows), str(n_jobs), "fit"], env=env,
               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY)))


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.slow
@skip_under_sanitizer  # the sanitizer's shadow memory is mapped address space
def test_a_column_too_large_for_the_address_space_limit_is_refused_naming_it():
    # 8 * 10^6 rows need some 850 MiB a column; the limit leaves 300 MiB over the
    # process as it stands, less the y codes and weights the fit makes first.
    out = fit_under_address_limit(8_000_000, 1, 300 * MIB)
    assert out.startswith("MemoryError: Fitting column 'x0' needs about"), out
    assert "address-space limit (RLIMIT_AS" in out and "divided by 1 thread(s)" in out


@pytest.mark.slow
@skip_under_sanitizer
def test_a_fit_where_no_thread_can_start_runs_on_the_calling_thread_to_the_same_binner():
    # Stacks of 1 GiB do not fit in what the limit leaves: every thread start fails.
    limited = fit_under_address_limit(20_000, 3, 300 * MIB, stack=GIB)
    env = {**os.environ, "OPENBLAS_NUM_THREADS": "1"}
    assert limited == run([sys.executable, "-c", LIMITED_FIT, "20000", "1", "fit"], env=env)


# Bytes per row as bench/column_memory.py measures them, in a fresh process: what the
# fit adds at its peak (VmHWM restarted just before it) over X and y as given.
MEASURED_FIT = """
import sys
import numpy as np
import pandas as pd
from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._memory import column_bytes
from rorevedazivu_learn._settings import limit_settings

criterion, kind, rows = sys.argv[1], sys.argv[2], 10**6
rng = np.random.default_rng(0)
signal = rng.standard_normal(rows)
X = pd.DataFrame({"c": np.array([f"level{k}" for k in range(1000)], dtype=object)[
    np.clip(((signal + 4) * 125).astype(np.int64), 0, 999)]}) if kind == "categorical" else (signal * 10)[:, None]
noisy = signal + rng.standard_normal(rows)
y = (noisy > 0).astype(np.int64) if criterion == "gini" else noisy
binner = TreeBinner(criterion, categorical_features="auto")
binner.fit(X[:1000], y[:1000])
def kib(field):
    return next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith(field + ":"))
open("/proc/self/clear_refs", "w").write("5")
before = kib("VmRSS")
binner.fit(X, y)
print((kib("VmHWM") - before) * 1024, column_bytes(criterion, limit_settings(binner), rows,
                                                   1000 if kind == "categorical" else None))
"""


@pytest.mark.slow
@skip_under_sanitizer
@pytest.mark.parametrize("criterion, kind", [("gini", "numeric"), ("squared_error", "numeric"),
                                             ("gini", "categorical")])
def test_the_estimate_of_a_fit_is_not_below_its_measured_peak(criterion, kind):
    measured, estimate = map(int, run([sys.executable, "-c", MEASURED_FIT, criterion, kind]).split())
    assert measured <= estimate < 1.5 * measured, f"measured {measured / MIB:.0f} MiB, estimate {estimate / MIB:.0f}"
