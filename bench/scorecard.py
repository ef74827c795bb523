"""Builds a credit scorecard's bins twice, with TreeBinner and with optbinning's
BinningProcess, on a credit-like table: 20 columns (8 that carry risk, 12 of
noise) of 100,000 training rows, a binary target "default" with about 5% events,
missing values, +-inf and special codes. Each side's WoE matrix trains a logistic
regression whose AUC is taken on 50,000 held-out rows of the same distribution.

Both sides work under the same constraints: trees of at most 20 leaves with at
least 5% of the rows each as pre-bins, bins of at least 5% of the rows whose event
rate is monotonic (ascending or descending, whichever fits better), and the same
special codes per column, each kept apart from the value bins. optbinning refuses
infinite values, so it takes the +-inf of a column as special codes too, where
TreeBinner bins them with NaN; its WoE for the missing and special bins is the
empirical one (by default it writes 0 there), as TreeBinner's is. Each side fits
on one thread (n_jobs=1) and on every core (n_jobs=-1: TreeBinner's threads,
optbinning's worker processes). TreeBinner without the monotonic trend is timed
and scored beside them for reference.

Targets, TreeBinner with the constraints against optbinning with the same n_jobs:
- held-out AUC at least optbinning's minus 0.003;
- fit at least 20x faster (ratio = optbinning's seconds / TreeBinner's).

Each fit time is the best of up to --repeats rounds that fit every side in turn.
Run it with `bash bench/run_optbinning.sh scorecard`, which builds the package
and installs optbinning when it is missing.
"""

import argparse

import numpy as np
import pandas as pd
from scipy.optimize import brentq
from scipy.special import expit
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import roc_auc_score

from harness import Table, Target, best_times
from rorevedazivu_learn import TreeBinner

EVENT_RATE = 0.05
BUDGET = 120.0  # seconds a side may spend before the rounds stop
AUC_MARGIN = 0.003
SPEED_TARGET = Target(least=20)

# Per risk-carrying column: how the risk moves with its value.
EFFECTS = {
    "income": "decreasing",
    "util_ratio": "increasing",
    "dti": "increasing",
    "months_employed": "decreasing",
    "age": "valley",
    "num_delinquencies": "increasing",
    "credit_history_months": "decreasing",
    "loan_amount": "increasing",
}
# Codes that stand for a state, not a value: no revolving line, employment unknown.
SPECIAL_VALUES = {"util_ratio": [-999.0], "months_employed": [-1.0]}
INFINITE = [-np.inf, np.inf]
WITH_INFINITY = ("dti", "net_flow_ratio")


# ---------------------------------------------------------------- data


def hide(values, share, rng):
    """values with a random `share` of them replaced by NaN."""
    return np.where(rng.random(len(values)) < share, np.nan, values)


def credit_rows(n, rng):
    """n applicants: (float64 DataFrame of the 20 columns, risk score on the
    logit scale without intercept). The risk comes from the true values, of which
    the table shows what an application form would: income missing for 4% (and
    0 for 1.5%, so dti = yearly debt / income is +inf there), no revolving line
    (util_ratio -999, 3%) and unknown employment (months_employed -1, 6%) each
    adding their own risk, no bureau file for 7% (credit_history_months NaN)."""
    income = np.where(rng.random(n) < 0.015, 0.0, rng.lognormal(np.log(45_000), 0.55, n).round(-2))
    util = 1.2 * rng.beta(1.5, 3.0, n)
    no_line = rng.random(n) < 0.03
    yearly_debt = 12 * rng.lognormal(np.log(900), 0.6, n)
    months_employed = np.minimum(rng.exponential(60, n), 480).astype(int)
    unknown_employment = rng.random(n) < 0.06
    age = np.clip(rng.normal(42, 13, n), 18, 85).round()
    delinquencies = rng.poisson(rng.gamma(0.5, 0.6, n))
    history = np.floor(rng.random(n) * (age - 17) * 12)
    loan = np.clip(rng.lognormal(np.log(12_000), 0.7, n), 500, 100_000).round(-2)

    with np.errstate(divide="ignore"):
        dti = yearly_debt / income
        log_income = np.log(np.maximum(income, 1_000))
    score = (-0.9 * np.tanh((log_income - np.log(45_000)) / 0.6)
             + np.where(no_line, 0.5, 1.8 * util**2)
             + 1.2 * (1 - np.exp(-dti / 0.4))
             + np.where(unknown_employment, 0.6, 0.9 * np.exp(-months_employed / 24))
             + 0.0012 * (age - 48) ** 2
             + 0.7 * np.sqrt(delinquencies)
             + 1.0 * np.exp(-history / 60)
             + 0.35 * np.log(loan / 12_000))

    income_missing = rng.random(n) < 0.04
    informative = {
        "income": np.where(income_missing, np.nan, income),
        "util_ratio": np.where(no_line, -999.0, util),
        "dti": np.where(income_missing, np.nan, dti),
        "months_employed": np.where(unknown_employment, -1.0, months_employed),
        "age": age,
        "num_delinquencies": delinquencies,
        "credit_history_months": hide(history, 0.07, rng),
        "loan_amount": loan,
    }
    return pd.DataFrame({**informative, **noise_columns(n, rng)}, dtype=np.float64), score


def noise_columns(n, rng):
    """12 columns unrelated to the risk: 6 continuous (net_flow_ratio = net flow /
    previous balance, +-inf where that balance is 0) and 6 small integers with many
    ties; NaN in three of them."""
    previous_balance = np.where(rng.random(n) < 0.02, 0.0, rng.lognormal(7, 1, n))
    with np.errstate(divide="ignore"):
        net_flow_ratio = rng.normal(0, 500, n) / previous_balance
    return {
        "branch_distance_km": hide(rng.lognormal(2, 1, n), 0.05, rng),
        "session_minutes": rng.exponential(12, n),
        "rate_quote_spread": rng.normal(0, 1, n),
        "net_flow_ratio": hide(net_flow_ratio, 0.03, rng),
        "marketing_score": rng.random(n),
        "zip_density": rng.gamma(2, 800, n),
        "num_dependents": rng.poisson(1, n),
        "application_weekday": rng.integers(0, 7, n),
        "num_phone_changes": rng.poisson(0.5, n),
        "channel_code": rng.integers(1, 6, n),
        "num_open_accounts": hide(rng.poisson(4, n), 0.04, rng),
        "application_hour": rng.integers(0, 24, n),
    }


def credit_data(rows, holdout, seed):
    """Training and held-out (table, default) pairs drawn alike, from seeds seed
    and seed + 1; the intercept that gives the training rows EVENT_RATE expected
    events is used for both."""
    rngs = [np.random.default_rng(seed + k) for k in range(2)]
    drawn = [credit_rows(n, rng) for n, rng in zip((rows, holdout), rngs)]
    intercept = brentq(lambda b: expit(b + drawn[0][1]).mean() - EVENT_RATE, -30, 30)
    return [(frame, (rng.random(len(frame)) < expit(intercept + score)).astype(np.int64))
            for (frame, score), rng in zip(drawn, rngs)]


# ---------------------------------------------------------------- sides


class TreeBinnerSide:
    """TreeBinner with the shared limits (entropy, 20 leaves of at least 5% of
    the rows) and the given further settings."""

    def __init__(self, name, n_jobs, **settings):
        self.name = f"{name}, n_jobs={n_jobs}"
        self.n_jobs = n_jobs
        self.settings = dict(criterion="entropy", max_leaf_nodes=20, min_samples_leaf=0.05, n_jobs=n_jobs, **settings)

    def fit(self, X, y):
        return TreeBinner(**self.settings).fit(X, y)

    def woe(self, binner, X):
        return binner.set_params(output="woe").transform(X)

    def bins_and_iv(self, binner):
        """Per column: value bins (the missing-value and special bins left out) and IV."""
        return {name: (len(thresholds), binner.iv_[name]) for name, thresholds in binner.thresholds_.items()}


class OptbinningSide:
    """optbinning's BinningProcess under TreeBinner's constraints."""

    def __init__(self, n_jobs):
        self.name = f"optbinning BinningProcess, n_jobs={n_jobs}"
        self.n_jobs = n_jobs

    def fit(self, X, y):
        from optbinning import BinningProcess

        params = {name: {"monotonic_trend": "auto_asc_desc",
                         "special_codes": SPECIAL_VALUES.get(name, []) + (INFINITE if name in WITH_INFINITY else [])}
                  for name in X.columns}
        return BinningProcess(list(X.columns), max_n_prebins=20, min_prebin_size=0.05, min_bin_size=0.05,
                              binning_fit_params=params, n_jobs=self.n_jobs).fit(X, y)

    def woe(self, process, X):
        return process.transform(X, metric="woe", metric_special="empirical", metric_missing="empirical")

    def bins_and_iv(self, process):
        summary = process.summary().set_index("name")
        return {name: (len(process.get_binned_variable(name).splits) + 1, summary.loc[name, "iv"])
                for name in summary.index}


CONSTRAINTS = dict(monotonic_trend="auto", min_bin_size=0.05, special_values=SPECIAL_VALUES)
CONSTRAINED = [TreeBinnerSide("TreeBinner monotonic", n_jobs, **CONSTRAINTS) for n_jobs in (1, -1)]
PEERS = [OptbinningSide(n_jobs) for n_jobs in (1, -1)]
SIDES = [*CONSTRAINED, TreeBinnerSide("TreeBinner unconstrained", 1), *PEERS]


def held_out_auc(side, fitted, train, holdout):
    """AUC on the held-out rows of a logistic regression trained on the side's WoE."""
    (X, y), (X_held, y_held) = train, holdout
    model = LogisticRegression(max_iter=1000).fit(side.woe(fitted, X), y)
    return roc_auc_score(y_held, model.predict_proba(side.woe(fitted, X_held))[:, 1])


# ---------------------------------------------------------------- report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--holdout", type=int, default=50_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seed", type=int, default=2026)
    arguments = parser.parse_args()

    train, holdout = credit_data(arguments.rows, arguments.holdout, arguments.seed)
    X, y = train
    print(f"{X.shape[1]} columns x {len(X)} training rows ({y.mean():.2%} defaults), "
          f"{len(holdout[0])} held-out rows ({holdout[1].mean():.2%} defaults)")

    timed = best_times([lambda side=side: side.fit(X, y) for side in SIDES], arguments.repeats, BUDGET)
    seconds = {side.name: best for side, (best, _) in zip(SIDES, timed)}
    fitted = {side.name: result for side, (_, result) in zip(SIDES, timed)}

    ours, peer = CONSTRAINED[0], PEERS[0]
    columns = Table("Per column: value bins and IV (TreeBinner monotonic / optbinning BinningProcess)",
                    [("column", 24, ""), ("effect", 12, ""), ("ours bins", 10, "d"), ("ours IV", 9, ".4f"),
                     ("optb bins", 10, "d"), ("optb IV", 9, ".4f")])
    our_bins, peer_bins = ours.bins_and_iv(fitted[ours.name]), peer.bins_and_iv(fitted[peer.name])
    for name in X.columns:
        columns.row([name, EFFECTS.get(name, "none"), *our_bins[name], *peer_bins[name]])

    auc = {side.name: held_out_auc(side, fitted[side.name], train, holdout) for side in SIDES}
    summary = Table("Summary (speed-up = the fit seconds of optbinning with the same n_jobs / this side's)",
                    [("side", 44, ""), ("fit s", 8, ""), ("speed-up", 9, ""), ("AUC", 8, "")])
    for side in SIDES:
        same_jobs = next(p for p in PEERS if p.n_jobs == side.n_jobs)
        speed_up = seconds[same_jobs.name] / seconds[side.name]
        row = [side.name, f"{seconds[side.name]:.3f}", f"{speed_up:.1f}", f"{auc[side.name]:.4f}"]
        if side in CONSTRAINED:
            summary.row(row, measured=speed_up, target=SPEED_TARGET)
            summary.row(["  its held-out AUC against the peer's", "", "", f"{auc[side.name]:.4f}"],
                        measured=auc[side.name], target=Target(least=auc[same_jobs.name] - AUC_MARGIN), unit="")
        else:
            summary.row(row)
    print(f"\n{summary.missed} target(s) missed")


if __name__ == "__main__":
    main()
