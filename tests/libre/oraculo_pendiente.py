#!/usr/bin/python3
"""Trend of free space per drive, independent of the program: for fewer than
500 points all 6 h apart scipy's Theil-Sen estimator; otherwise numpy with
the same subsampling (every n // 250-th point) and the 6 h pair filter.
Input: a JSON list of {"t": [...], "libre": [...]}; output: one slope per
line, bytes a day, repr-exact."""
import json
import sys

import numpy as np
from scipy import stats

for d in json.load(open(sys.argv[1])):
    t = np.array(d["t"], dtype=np.float64)
    y = np.array(d["libre"], dtype=np.float64)
    if len(t) < 500 and bool(np.all(np.diff(t) >= 21600.0)):
        print(repr(stats.theilslopes(y, t)[0] * 86400.0))
        continue
    paso = max(1, len(t) // 250)
    t, y = t[::paso], y[::paso]
    i, j = np.triu_indices(len(t), 1)
    dt = t[j] - t[i]
    lejos = dt >= 21600.0
    print(repr(float(np.median((y[j] - y[i])[lejos] / dt[lejos] * 86400.0))))
