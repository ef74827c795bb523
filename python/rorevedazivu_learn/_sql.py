"""One SQL SELECT that gives, for every row of a table, what transform gives: it runs
unchanged on SQLite and DuckDB.

A numeric value x (a float64) goes where transform sends it. transform rounds x to
float32 (to nearest, ties to even; past the float32 range to +-inf). A value whose
float32 equals a special value's float32 goes to that value's bin. Otherwise a NaN
or a value rounded to +-inf goes to the missing-value bin, and any other value to
the first tree bin whose key is not below its float32, the key being the largest
float32 not above the bin's float64 threshold (as the engine searches). Rounding is
monotone, so "the float32 of x is at most the float32 k" is "x <= the largest
float64 that rounds to at most k" (largest_rounding_to): the statement compares x
itself with those float64 bounds, and the values that round to a threshold's key
land where transform puts them.

SQLite stores NaN as NULL; DuckDB keeps NaN, orders it above every number and has
NaN = NaN. Every test a NaN must fail is therefore a "<=" test (never ">=" or "<>"),
and NULL fails all of them: both reach the ELSE, the missing-value bin.

Numbers are written without decimal fractions: SQLite (3.40 at least) reads some
decimal literals one unit in the last place off. A double is an integer cast to
DOUBLE, scaled by powers of two given as integers, which both engines compute
exactly. Text (categories, class labels) is a string literal with its quotes
doubled, and every table and column name a quoted identifier with its double quotes
doubled, so that neither can end the literal or the name it stands in.
"""

import string
from collections.abc import Sequence

import numpy as np

from ._outputs import bin_values
from ._routing import ColumnBins

# The float32 neighbour beyond FLT_MAX, as rounding sees it: values from halfway to it round to inf.
FLOAT32_LIMIT = 2.0**128
FLOAT32_MAX = np.finfo(np.float32).max
NEGATIVE_INFINITY_32 = np.float32(-np.inf)
# Powers of two up to this one are exact SQL integers in both engines.
LARGEST_SHIFT = 62
INT64_RANGE = (-(2**63), 2**63 - 1)
ASCII_LOWER = str.maketrans(string.ascii_uppercase, string.ascii_lowercase)


def select_statement(state: dict, layouts: Sequence[ColumnBins], table: str, output: str) -> str:
    """The SELECT that reads every fitted column of state (whose bins layouts
    describe) from table and returns what transform returns for output, one column per
    fitted column under its name."""
    names = [column["name"] for column in state["columns"]]
    _check_names(names)
    classes, event_class = state["classes"], state["event_class"]
    cases = []
    for column, layout in zip(state["columns"], layouts):
        values = _literals(bin_values(column, output, classes, event_class).tolist(), f"the {output} output")
        name = quote_identifier(column["name"])
        if layout.bin_of is None:
            case = _numeric_case(name, layout, values)
        else:
            case = _categorical_case(name, column["name"], layout.bin_of, values)
        cases.append(f"  {case} AS {name}")
    return "SELECT\n" + ",\n".join(cases) + f"\nFROM {quote_identifier(table)}"


def _numeric_case(name: str, layout: ColumnBins, values: list[str]) -> str:
    """CASE over a numeric column: values that round to -inf (the missing-value bin
    unless -inf is special), the finite special values, the tree bins in value order,
    +inf if special, and (ELSE) the missing-value bin for the rest: NULL, NaN and
    values that round to +inf."""
    missing = values[-1]
    # Values that round to -inf: that special value's bin, else the missing-value bin.
    below_float32 = double_literal(largest_rounding_to(NEGATIVE_INFINITY_32))
    specials = [np.float32(value) for value in layout.specials]
    bins = {float(value): layout.first_special_bin + k for k, value in enumerate(specials)}
    branches = [(f"{name} <= {below_float32}", values[bins[-np.inf]] if -np.inf in bins else missing)]
    for value, b in bins.items():
        if np.isfinite(value):
            lower = -largest_rounding_to(-np.float32(value))
            upper = largest_rounding_to(np.float32(value))
            branches.append((f"{name} BETWEEN {double_literal(lower)} AND {double_literal(upper)}", values[b]))
    assert layout.upper is not None, "a numeric column's bins have thresholds"
    for b, threshold in enumerate(layout.upper.tolist()):
        # Only a finite float32 reaches a tree bin: the last key, +inf, bounds nothing more than FLT_MAX does.
        key = min(threshold_key(threshold), FLOAT32_MAX)
        branches.append((f"{name} <= {double_literal(largest_rounding_to(key))}", values[b]))
    if np.inf in bins:
        # -x: the one test that takes +inf and leaves DuckDB's NaN out is a "<=".
        branches.append((f"-{name} <= {below_float32}", values[bins[np.inf]]))
    return _case(branches, missing)


def _categorical_case(name: str, label: str, bin_of: dict, values: list[str]) -> str:
    """CASE over a categorical column: each bin's categories, then (ELSE) the
    missing-value bin (the last), which also takes NULL and unknown categories."""
    # One type for the whole column: its categories are checked together.
    texts = _literals(list(bin_of), f"the categories of column {label!r}")
    members: dict[int, list[str]] = {}
    for text, b in zip(texts, bin_of.values()):
        members.setdefault(b, []).append(text)
    branches = [(f"{name} IN ({', '.join(listed)})", values[b]) for b, listed in sorted(members.items())]
    return _case(branches, values[-1])


def _case(branches: list[tuple[str, str]], otherwise: str) -> str:
    whens = "".join(f"\n    WHEN {condition} THEN {value}" for condition, value in branches)
    return f"CASE{whens}\n    ELSE {otherwise}\n  END"


def threshold_key(threshold: float) -> np.float32:
    """The key the engine searches for a float64 threshold: the largest float32 not above it."""
    with np.errstate(over="ignore"):
        nearest = np.float32(threshold)
    return nearest if float(nearest) <= threshold else np.nextafter(nearest, NEGATIVE_INFINITY_32)


def largest_rounding_to(key: np.float32) -> float:
    """The largest float64 whose float32 rounding is at most key (a float32 below
    +inf, -inf included): the midpoint between key and the next float32, or the
    float64 just below it when that midpoint rounds up (ties go to the even one)."""
    with np.errstate(over="ignore"):
        above = np.nextafter(key, np.float32(np.inf))
        low = -FLOAT32_LIMIT if np.isneginf(key) else float(key)
        high = FLOAT32_LIMIT if np.isposinf(above) else float(above)
        middle = (low + high) / 2  # exact: two neighbouring float32 differ within a float64's digits
        rounds_up = np.float32(middle) > key
    return float(np.nextafter(middle, -np.inf)) if rounds_up else middle


def quote_identifier(name: str) -> str:
    """name as a quoted SQL identifier: a table or column name, whatever it holds."""
    if not isinstance(name, str) or not name:
        raise ValueError(f"SQL names must be non-empty strings, got {name!r}.")
    return '"' + _checked_text(name, "name").replace('"', '""') + '"'


def _check_names(names: list[str]) -> None:
    """SQLite and DuckDB match names without regard to ASCII case: two columns that
    differ only in it could not be read apart."""
    folded: dict[str, str] = {}
    for name in names:
        other = folded.setdefault(name.translate(ASCII_LOWER), name)
        if other != name:
            raise ValueError(f"Columns {other!r} and {name!r} differ only in case, which SQL names do not tell "
                             "apart; rename one before fitting to score with SQL.")


def _literals(values: list, what: str) -> list[str]:
    """The SQL literals of plain values (str, bool, int, float), all of one SQL type:
    a CASE or an IN list of text mixed with numbers runs on SQLite but not on DuckDB."""
    kinds = {"text" if isinstance(v, str) else "boolean" if isinstance(v, bool) else "number" for v in values}
    if len(kinds) > 1:
        raise ValueError(f"{what.capitalize()} mixes {' and '.join(sorted(kinds))} values, which one SQL column "
                         "cannot hold.")
    return [_literal(value, what) for value in values]


def _literal(value: str | bool | int | float, what: str) -> str:
    if isinstance(value, str):
        return "'" + _checked_text(value, what).replace("'", "''") + "'"
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, int):
        if not INT64_RANGE[0] <= value <= INT64_RANGE[1]:
            raise ValueError(f"{what.capitalize()} holds {value}, beyond the 64-bit integers of SQL.")
        return str(value)
    if isinstance(value, float):
        return double_literal(value, what)
    raise ValueError(f"{what.capitalize()} holds {value!r} of type {type(value).__name__}, which has no SQL literal.")


def double_literal(value: float, what: str = "a bound") -> str:
    """A float64 written exactly: an integer cast to DOUBLE and multiplied or divided
    by powers of two (each an exact SQL integer), no decimal fraction to misread."""
    if not np.isfinite(value):
        raise ValueError(f"{what.capitalize()} holds {value}, which SQL cannot write portably.")
    numerator, denominator = float(value).as_integer_ratio()
    trailing_zeros = (numerator & -numerator).bit_length() - 1 if numerator else 0
    mantissa = numerator >> trailing_zeros
    shift = trailing_zeros - (denominator.bit_length() - 1)  # value = mantissa * 2**shift
    text = f"CAST({mantissa} AS DOUBLE)"
    operator = " * " if shift > 0 else " / "
    remaining = abs(shift)
    while remaining:
        step = min(remaining, LARGEST_SHIFT)
        text += f"{operator}{2**step}"
        remaining -= step
    return f"({text})"


def _checked_text(text: str, what: str) -> str:
    """text, refused when no SQL statement can carry it: a NUL ends it early and a
    lone surrogate has no UTF-8 form."""
    if "\x00" in text:
        raise ValueError(f"{what.capitalize()} {text!r} holds a NUL character, which SQL text cannot carry.")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{what.capitalize()} {text!r} is not valid Unicode text ({error}).") from error
    return text
