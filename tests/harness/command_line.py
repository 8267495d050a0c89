"""The command line of the tests that run the real program: where the build, the sources and the session
probe are, the build's server addresses (plain, and https for the test link of the installer), and where
screenshots worth keeping go. What follows is unittest's."""

import argparse
import functools
import sys
import unittest


@functools.cache
def arguments():
    """Parsed once, when a test program first asks; unittest gets the rest of the line."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--probe", required=True, help="the session probe program of the build")
    parser.add_argument("--server-url", default="http://127.0.0.1:18437/", help="the build's server address")
    parser.add_argument("--minimum-release", type=int, default=1,
                        help="the oldest package release the build's installer takes")
    parser.add_argument("--https-server-url", default="https://localhost:18447/",
                        help="the server address of the build's https test link of the installer")
    parser.add_argument("--screenshots", help="folder for screenshots worth keeping")
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return args


def main():
    arguments()
    unittest.main(verbosity=2)
