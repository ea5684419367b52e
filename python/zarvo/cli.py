"""The ``zarvo`` console command: hands the command line to the extension."""
import sys

import _zarvo


def main() -> None:
    _zarvo.cli(sys.argv)
