"""Running one task per column on worker threads.

The engine releases the interpreter lock while it trains or routes, so threads give
real parallelism. Even with one worker the tasks run off the main thread: the main
thread only waits, in short timed waits, so Ctrl-C raises KeyboardInterrupt within a
fraction of a second. Tasks not yet started are then cancelled; a task already inside
the engine finishes its column in the background (the interpreter waits for it at
exit) and its result is dropped.

A thread that cannot start (RuntimeError "can't start new thread": under an
address-space limit, say, no room is left for its stack) leaves the tasks to the
threads that did start, or to the calling thread when none did: the results are
the same, they only take longer (and Ctrl-C then waits for the task at hand).
"""

import os
import threading
from collections import deque
from typing import Any
from concurrent.futures import FIRST_COMPLETED, Future, wait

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

    progress: None, or a description for a tqdm progress bar over the tasks. A task
    that fails stops the run: no task starts after it, and the exception of the
    first failed task in order is raised here."""
    bar = _progress_bar(progress, len(tasks)) if progress else None
    futures: list[Future[Any]] = [Future() for _ in tasks]
    queue = deque(zip(tasks, futures))
    try:
        if not _start_workers(queue, worker_count(n_jobs, len(tasks))):
            _work(queue)
        position = {future: k for k, future in enumerate(futures)}
        pending = set(futures)
        while pending:
            done, pending = wait(pending, timeout=WAIT_SECONDS, return_when=FIRST_COMPLETED)
            failed = [position[future] for future in done if future.exception() is not None]
            if failed:
                futures[min(failed)].result()  # raises that task's exception
            if bar is not None:
                bar.update(len(done))
        return [future.result() for future in futures]
    finally:
        for future in futures:
            future.cancel()  # those not started: their workers skip them
        if bar is not None:
            bar.close()


def _start_workers(queue, count):
    """Starts up to count threads working through the queue; returns how many started."""
    for started in range(count):
        thread = threading.Thread(target=_work, args=(queue,), name=f"rorevedazivu_learn_{started}")
        try:
            thread.start()
        except RuntimeError:  # can't start new thread
            return started
    return count


def _work(queue):
    """Runs the queued tasks, each into its future, until none is left; skips cancelled ones."""
    while True:
        try:
            task, future = queue.popleft()
        except IndexError:
            return
        if not future.set_running_or_notify_cancel():
            continue
        try:
            future.set_result(task())
        except BaseException as error:
            queue.clear()  # the run fails: the tasks left are not started
            future.set_exception(error)
            if not isinstance(error, Exception):
                raise  # Ctrl-C while the calling thread runs the tasks stops them there


def _progress_bar(description, total):
    tqdm = optional_import("tqdm.auto", "verbose=True shows a progress bar with tqdm", "tqdm", "progress").tqdm
    return tqdm(total=total, desc=description, unit="column")
