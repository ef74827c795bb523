"""Running one task per column on worker threads.

The engine releases the interpreter lock while it trains or routes, so threads give
real parallelism. Even with one worker the tasks run off the main thread: the main
thread only waits, in short timed waits, so Ctrl-C raises KeyboardInterrupt within a
fraction of a second. Tasks not yet started are then cancelled; a task already inside
the engine finishes its column in the background (the interpreter waits for it at
exit) and its result is dropped.
"""

import os
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

from ._optional import optional_import

WAIT_SECONDS = 0.1


def worker_count(n_jobs, n_tasks):
    """Threads for n_jobs (None = 1, -1 = every core, -2 = all but one, ...), at most one per task."""
    cores = os.process_cpu_count() or 1
    if n_jobs is None:
        n_jobs = 1
    elif n_jobs < 0:
        n_jobs = max(cores + 1 + n_jobs, 1)
    return max(min(n_jobs, n_tasks), 1)


def run_tasks(tasks, n_jobs, progress=None):
    """The results of the tasks (callables without arguments), in order.

    progress: None, or a description for a tqdm progress bar over the tasks. The
    first task to fail stops the run and its exception is raised here."""
    bar = _progress_bar(progress, len(tasks)) if progress else None
    executor = ThreadPoolExecutor(worker_count(n_jobs, len(tasks)), thread_name_prefix="rorevedazivu_learn")
    try:
        futures = [executor.submit(task) for task in tasks]
        pending = set(futures)
        while pending:
            done, pending = wait(pending, timeout=WAIT_SECONDS, return_when=FIRST_COMPLETED)
            for future in done:
                future.result()  # raises the task's exception, if any
            if bar is not None:
                bar.update(len(done))
        return [future.result() for future in futures]
    finally:
        executor.shutdown(wait=False, cancel_futures=True)
        if bar is not None:
            bar.close()


def _progress_bar(description, total):
    tqdm = optional_import("tqdm.auto", "verbose=True shows a progress bar with tqdm", "tqdm", "progress").tqdm
    return tqdm(total=total, desc=description, unit="column")
