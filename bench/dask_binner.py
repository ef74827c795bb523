"""Fits TreeBinner on 16 continuous columns of 10^7 rows held by a LocalCluster of 2
worker processes, against the in-memory TreeBinner with n_jobs=-1 on the same data,
and prints the time and the peak resident memory of each worker and of the client.

The data are make_data's below (continuous float32 columns with about as many
distinct values as rows, a noisy binary target), made on the workers one
partition at a time (one seed per partition) and persisted there before the clock
starts: the time is the fit's own work on the cluster (survey, target, one task per
column), not the making of data. The in-memory run fits the same partitions joined
in the client, after the cluster is closed. Both fits must give the same binner.

Peaks are VmHWM of /proc/<pid>/status, restarted just before each fit through
/proc/self/clear_refs (read by client.run on the workers); "added" is the peak less
the resident size at that moment.

Full run (several minutes, about 5 GiB):   python bench/dask_binner.py
Quick check (under a minute):              python bench/dask_binner.py --rows 1000000
"""

import argparse
import json
import os
import time

import numpy as np

from harness import Table, status_kib
from rorevedazivu_learn import TreeBinner

# The weights of the first columns in the target's signal.
SIGNAL_WEIGHTS = np.array([1.0, -0.8, 0.6, 0.4, -0.3])


def make_data(rows, n_columns, seed):
    """(X, y): n_columns continuous float32 columns (normal, scaled by 10: about as
    many distinct values as rows) and a binary target, a weighted sum of the first
    five columns (of all of them when fewer) plus normal noise as large as the
    signal, thresholded at 0, with 10% of the labels flipped."""
    rng = np.random.default_rng(seed)
    X = (rng.standard_normal((rows, n_columns)) * 10).astype(np.float32)
    weights = SIGNAL_WEIGHTS[:n_columns]
    signal = X[:, :len(weights)] @ weights / 10
    y = (signal + rng.normal(0, signal.std(), rows) > 0).astype(np.int64)
    return X, np.where(rng.random(rows) < 0.1, 1 - y, y)


def partition(i, rows, n_columns):
    import pandas as pd

    X, y = make_data(rows, n_columns, seed=2026 + 1000 * i)
    start = i * rows
    frame = pd.DataFrame(X, columns=[f"f{j}" for j in range(n_columns)], index=pd.RangeIndex(start, start + rows))
    return frame.assign(label=y)


def restart_peak():
    """Restarts this process's resident peak; returns its resident size (bytes)."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        pass  # the peak then also counts what came before: it can only overstate
    return status_kib("VmRSS") * 1024


def peak():
    return status_kib("VmHWM") * 1024


def fitted(binner):
    """The fitted state as JSON text (the parameters differ: n_jobs)."""
    return json.dumps(binner.to_dict()["fitted"], sort_keys=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=10**7)
    parser.add_argument("--columns", type=int, default=16)
    parser.add_argument("--partitions", type=int, default=16)
    parser.add_argument("--leaves", type=int, default=32, help="max_leaf_nodes of every tree (0: no limit)")
    parser.add_argument("--worker-memory", default="5GiB", help="memory limit of each of the 2 workers")
    arguments = parser.parse_args()

    import dask.dataframe as dd
    from distributed import Client, LocalCluster, wait

    rows = arguments.rows // arguments.partitions
    n_rows = rows * arguments.partitions
    params = dict(max_leaf_nodes=arguments.leaves or None, min_samples_leaf=1, min_gain=0.0)
    print(f"{arguments.columns} continuous columns x {n_rows} rows in {arguments.partitions} partitions, binary "
          f"target; max_leaf_nodes {arguments.leaves or 'none'}; {os.process_cpu_count()} cores; load average "
          + ", ".join(f"{load:.1f}" for load in os.getloadavg()))
    table = Table("Fit time and peak resident memory (MiB)",
                  [("run", 34, ""), ("process", 12, ""), ("seconds", 10, ".2f"), ("peak", 10, ".0f"),
                   ("added", 10, ".0f")])

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, memory_limit=arguments.worker_memory,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        meta = partition(0, 1, arguments.columns).iloc[:0]
        frame = dd.from_map(partition, range(arguments.partitions), rows=rows, n_columns=arguments.columns,
                            meta=meta)
        frame = client.persist(frame)
        wait(frame)
        workers_before, client_before = client.run(restart_peak), restart_peak()
        start = time.perf_counter()
        on_dask = TreeBinner(**params).fit(frame.drop(columns="label"), frame["label"])
        seconds = time.perf_counter() - start
        workers_peak, client_peak = client.run(peak), peak()
        table.row(["dask, LocalCluster of 2 processes", "client", seconds, client_peak / 2**20,
                   (client_peak - client_before) / 2**20])
        for number, (address, worker_peak) in enumerate(sorted(workers_peak.items()), 1):
            table.row(["", f"worker {number}", seconds, worker_peak / 2**20,
                       (worker_peak - workers_before[address]) / 2**20])

    local = __import__("pandas").concat([partition(i, rows, arguments.columns) for i in range(arguments.partitions)])
    X, y = local.drop(columns="label"), local["label"]
    del local
    before = restart_peak()
    start = time.perf_counter()
    in_memory = TreeBinner(n_jobs=-1, **params).fit(X, y)
    seconds = time.perf_counter() - start
    after = peak()
    table.row(["in memory, n_jobs=-1", "client", seconds, after / 2**20, (after - before) / 2**20],
              check=fitted(on_dask) == fitted(in_memory))
    print(f"\nbinners equal: {fitted(on_dask) == fitted(in_memory)}; "
          f"X in memory: {X.memory_usage(index=False).sum() / 2**20:.0f} MiB")


if __name__ == "__main__":
    main()
