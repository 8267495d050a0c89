"""Command line of the installer tests: where the build, the sources and the probe are."""

import argparse
import sys
import unittest


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--screenshots", help="folder for screenshots worth keeping")
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return args


def main():
    unittest.main(verbosity=2)
