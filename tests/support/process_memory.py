"""The process's resident memory, for tests that repeat a workload and watch it."""

import gc
import os

import pytest


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def under_address_sanitizer():
    """Freed memory waits in the sanitizer's quarantine, so growth means nothing there."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# Repeating a workload is meaningless where freed memory is held back.
skip_under_sanitizer = pytest.mark.skipif(
    under_address_sanitizer(),
    reason="freed memory waits in the sanitizer's quarantine; LeakSanitizer checks the C++ tests",
)


def growth(run, settle, rounds):
    """Resident bytes gained over `rounds` calls of run, after `settle` calls that let
    allocator pools and caches fill."""
    for _ in range(settle):
        run()
    gc.collect()
    start = resident_bytes()
    for _ in range(rounds):
        run()
    gc.collect()
    return resident_bytes() - start
