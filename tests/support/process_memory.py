"""The process's resident memory, for tests that repeat a workload and watch it."""

import os


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def under_address_sanitizer():
    """Freed memory waits in the sanitizer's quarantine, so growth means nothing there."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()
