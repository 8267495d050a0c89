"""One contestant's figures over the rounds of a benchmark: the wall-clock and CPU seconds and the peak
resident set of each round, their medians and the largest peak. Both measure.py files keep their rounds
here, so that a median and a peak are taken the same way in every benchmark."""

import statistics


class Rounds:
    def __init__(self):
        self.seconds, self.cpu_seconds, self.peak_kbs = [], [], []

    def add(self, seconds, cpu_seconds=None, peak_kb=None):
        self.seconds.append(seconds)
        if cpu_seconds is not None:
            self.cpu_seconds.append(cpu_seconds)
        if peak_kb is not None:
            self.peak_kbs.append(peak_kb)

    def median(self):
        return statistics.median(self.seconds)

    def median_cpu(self):
        return statistics.median(self.cpu_seconds)

    def peak_mb(self):
        """The largest peak resident set of all rounds, in MiB."""
        return max(self.peak_kbs) / 1024

    def runs(self):
        """Each round's seconds, in order, for the record."""
        return " ".join(f"{seconds:.3f}" for seconds in self.seconds)
