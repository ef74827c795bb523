"""Supervised binning of DataFrame columns by decision trees, for scikit-learn."""
