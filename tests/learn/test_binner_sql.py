"""to_sql: the statement gives, on SQLite and on DuckDB, exactly what transform gives
for every row, the rows at the float32 rounding edges of thresholds and special values
included; and what it cannot write, it refuses."""

import sqlite3

import duckdb
import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import NotFittedError

from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._sql import double_literal

INCOME, AGE, REGION = 'in"come', "age band", 'reg"ion; --'
TABLE = 'sc"ores t'
INJECTION = "x'); DROP TABLE t; --"
CATEGORIES = ["north", "south", "east", INJECTION, "O'Brien \"quoted\""]
SPECIALS = {INCOME: [-1.0, np.inf], AGE: [-np.inf, 0.1]}
FLOAT32_MAX = float(np.finfo(np.float32).max)


def training_frame(n=3000, seed=40):
    """Numeric columns with missing, special and infinite values; a categorical column
    whose categories hold quotes and SQL; a score that depends on all three."""
    rng = np.random.default_rng(seed)
    income = rng.normal(size=n) * 10
    age = rng.uniform(0, 1, n).astype(np.float32).astype(np.float64)
    region = rng.choice(np.array(CATEGORIES, dtype=object), n)
    score = 0.2 * income + 2 * age + (region == INJECTION) - (region == "south") + rng.normal(size=n)
    income[rng.random(n) < 0.05] = -1.0
    income[rng.random(n) < 0.03] = np.inf
    income[rng.random(n) < 0.05] = np.nan
    age[rng.random(n) < 0.04] = 0.1
    age[rng.random(n) < 0.02] = -np.inf
    region[rng.random(n) < 0.05] = None
    frame = pd.DataFrame({INCOME: income, AGE: age, REGION: region})
    return frame, score, rng.uniform(0.5, 2.0, n)


def rounding_edges(value32):
    """The float64 values at both ends of the interval that rounds to the float32
    value32 and just outside it, found by bisection over float64 bit patterns."""

    def as_float(i):  # a monotone walk over every finite float64
        magnitude = np.int64(abs(i)).view(np.float64)
        return float(-magnitude if i < 0 else magnitude)

    def last(predicate):  # the largest i, over the finite float64, for which predicate holds
        low, high = -0x7FEFFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF
        while low < high:
            middle = (low + high + 1) // 2
            low, high = (middle, high) if predicate(as_float(middle)) else (low, middle - 1)
        return as_float(low)

    with np.errstate(over="ignore"):
        top = last(lambda v: np.float32(v) <= value32)
        bottom = np.nextafter(last(lambda v: np.float32(v) < value32), np.inf)
    return [bottom, np.nextafter(bottom, -np.inf), top, np.nextafter(top, np.inf)]


def probe_numbers(points):
    """Every point's float32 and its two neighbours, each with its rounding edges."""
    values = []
    for point in points:
        nearest = np.float32(point)
        with np.errstate(over="ignore"):  # FLT_MAX's neighbour above is inf
            around = [np.nextafter(nearest, np.float32(-np.inf)), nearest, np.nextafter(nearest, np.float32(np.inf))]
        values += [v for value32 in around if np.isfinite(value32) for v in (float(value32), *rounding_edges(value32))]
    return values


def scoring_rows(binner):
    """Rows for every edge: thresholds and special values at and around their float32
    rounding ends, the ends of the float32 range, NaN, None, +-inf, signed zeros,
    every category, unknown ones and SQL text."""
    fixed = [np.nan, None, np.inf, -np.inf, 0.0, -0.0, 5e-324, 1e300, -1e300, 3.0, -3.0]
    columns = {}
    for name in (INCOME, AGE):
        thresholds = binner.thresholds_[name][:-1]
        points = [*thresholds, *[v for v in SPECIALS[name] if np.isfinite(v)], 0.0, FLOAT32_MAX, -FLOAT32_MAX]
        columns[name] = fixed + probe_numbers(points)
    columns[REGION] = CATEGORIES + [None, "unknown", "", "NORTH", "north ", "x'", "'; --"]
    n = max(len(values) for values in columns.values())
    return [tuple(values[i % len(values)] for values in columns.values()) for i in range(n)]


# How to open each engine, and its types for numbers and text.
ENGINES = {"sqlite": (lambda: sqlite3.connect(":memory:"), "REAL", "TEXT"),
           "duckdb": (duckdb.connect, "DOUBLE", "VARCHAR")}


def run(engine, rows, statement):
    """The rows statement returns from a table of rows, on a fresh in-memory database."""
    connect, number, text = ENGINES[engine]
    con = connect()
    try:
        con.execute(f'CREATE TABLE "sc""ores t" ("in""come" {number}, "age band" {number}, "reg""ion; --" {text})')
        con.executemany('INSERT INTO "sc""ores t" VALUES (?, ?, ?)', rows)
        result = con.execute(statement).fetchall()
        # DuckDB runs every statement of a text: one that broke out of its literal would drop the table.
        assert con.execute('SELECT count(*) FROM "sc""ores t"').fetchone()[0] == len(rows)
        return result
    finally:
        con.close()

TARGETS = {
    # Binary, grouped categories, bins merged under scorecard limits.
    "binary": ("entropy", lambda score: np.where(score > 0.5, "bad", "good"),
               {"max_leaf_nodes": 12, "max_n_bins": 5, "monotonic_trend": "auto", "pos_label": "bad"}),
    # Boolean labels and the chain of categories.
    "boolean": ("gini", lambda score: score > 0, {"max_leaf_nodes": 6, "categorical_method": "chain"}),
    "three classes": ("gini", lambda score: np.digitize(score, [-1.0, 1.5]), {"max_leaf_nodes": 7}),
    "regression": ("squared_error", lambda score: score, {"max_leaf_nodes": 8}),
    "median": ("absolute_error", lambda score: score, {"max_leaf_nodes": 5, "monotonic_trend": "ascending"}),
}


@pytest.fixture(scope="module", params=list(TARGETS))
def fitted(request):
    criterion, target, params = TARGETS[request.param]
    frame, score, weights = training_frame()
    binner = TreeBinner(criterion, categorical_features=[REGION], special_values=SPECIALS, **params)
    return binner.fit(frame, target(score), weights)


@pytest.mark.parametrize("engine", list(ENGINES))
def test_the_statement_gives_what_transform_gives_for_every_row(fitted, engine):
    rows = scoring_rows(fitted)
    frame = pd.DataFrame(rows, columns=[INCOME, AGE, REGION])
    binary = len(getattr(fitted, "classes_", ())) == 2
    for output in ["index", "prediction"] + ["woe"] * binary:
        statement = fitted.to_sql(TABLE, output=output)
        result = run(engine, rows, statement)
        expected = fitted.set_params(output=output).transform(frame)
        assert len(result) == len(rows)
        for j, name in enumerate(fitted.get_feature_names_out()):
            got = [row[j] for row in result]
            if output == "index":
                assert all(type(value) is int for value in got)
            if output == "woe" or (output == "prediction" and not hasattr(fitted, "classes_")):
                assert all(type(value) is float for value in got)
            mismatches = [(rows[i][j], got[i], expected[i, j]) for i in range(len(rows)) if got[i] != expected[i, j]]
            assert not mismatches, f"{engine} {output} {name}: (value, SQL, transform) {mismatches[:5]}"
    fitted.set_params(output="index")


@pytest.mark.parametrize("engine", list(ENGINES))
def test_every_double_is_written_so_that_it_reads_back_exactly(engine):
    # The first three SQLite 3.40 reads one unit in the last place off when written in decimal.
    known = [3.097275977875701e+29, -1.11823019594004e-10, 6.423576200129066e-307, 0.1, -2.5, 1.0, 5e-324,
             2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308, 3.4028235677973366e+38]
    bits = np.random.default_rng(42).integers(0, 2**63, 3000, dtype=np.uint64).view(np.float64)
    values = known + [float(v) for v in bits if np.isfinite(v)]
    con = ENGINES[engine][0]()
    try:
        for start in range(0, len(values), 500):
            chunk = values[start:start + 500]
            read = con.execute("SELECT " + ", ".join(double_literal(v) for v in chunk)).fetchall()[0]
            assert [v for v, r in zip(chunk, read) if r != v or type(r) is not float] == []
    finally:
        con.close()


def test_the_statement_names_its_columns_as_transform_does():
    X = np.random.default_rng(41).normal(size=(200, 2))
    binner = TreeBinner(max_leaf_nodes=3).fit(X, X[:, 0] > 0)
    con = sqlite3.connect(":memory:")
    try:
        con.execute('CREATE TABLE t ("x0" REAL, "x1" REAL, "other" TEXT)')
        con.executemany("INSERT INTO t VALUES (?, ?, 'a')", X.tolist())
        cursor = con.execute(binner.to_sql("t"))
        assert [d[0] for d in cursor.description] == list(binner.get_feature_names_out())
        np.testing.assert_array_equal(np.array(cursor.fetchall()), binner.transform(X))
    finally:
        con.close()


def test_the_statement_reads_the_one_published_model():
    """Attributes of another fit (a fit publishing on another thread) do not leak in."""
    frame, score, weights = training_frame(n=800)
    binner = TreeBinner(categorical_features=[REGION], output="prediction").fit(frame, score > 0, weights)
    statement, summary = binner.to_sql("t"), binner.summary()
    other = TreeBinner(categorical_features=[REGION], pos_label="yes").fit(frame, np.where(score > 0, "yes", "no"),
                                                                weights)
    binner.__dict__.update({key: value for key, value in vars(other).items() if key.endswith("_")})
    assert binner.to_sql("t") == statement
    pd.testing.assert_frame_equal(binner.summary(), summary)


def mixed_categories():
    frame = pd.DataFrame({"code": np.array(["a", 1, "b", 2] * 20, dtype=object)})
    return TreeBinner(categorical_features="auto").fit(frame, np.arange(80) % 2)


def case_twins():
    frame = pd.DataFrame({"Rate": np.arange(40.0), "rate": np.arange(40.0) % 7})
    return TreeBinner().fit(frame, np.arange(40) % 2)


def huge_labels():
    return TreeBinner(output="prediction").fit(np.arange(40.0).reshape(-1, 1),
                                               np.array([0, 2**64 - 1] * 20, dtype=np.uint64))


def regression():
    return TreeBinner("squared_error").fit(np.arange(40.0).reshape(-1, 1), np.arange(40.0))


@pytest.mark.parametrize("make, table, output, message", [
    (regression, "t", "woe", "binary classification"),
    (regression, "t", "bins", "output must be one of"),
    (regression, "", None, "non-empty"),
    (regression, "t\x00x", None, "NUL"),
    (regression, "t\ud800", None, "not valid Unicode"),
    (case_twins, "t", None, "differ only in case"),
    (mixed_categories, "t", None, "mixes number and text"),
    (huge_labels, "t", None, "64-bit"),
])
def test_what_sql_cannot_hold_is_refused(make, table, output, message):
    binner = make()
    with pytest.raises(ValueError, match=message):
        binner.to_sql(table, output=output)


def test_an_unfitted_binner_has_no_statement():
    with pytest.raises(NotFittedError):
        TreeBinner().to_sql("t")
