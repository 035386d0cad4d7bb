#!/usr/bin/env python3
"""Runs a test program on a private Xvfb screen with its own session bus.

Usage: xvfb_run.py <product folder> <speech double> <screen WxHxD> <program> [arguments...]"""

import subprocess
import sys

import xvfb_session


def main():
    product, speech, screen = sys.argv[1:4]
    with xvfb_session.session(product, speech, screen) as (env, _):
        sys.exit(subprocess.run(sys.argv[4:], env=env, timeout=280).returncode)


if __name__ == "__main__":
    main()
