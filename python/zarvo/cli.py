"""The ``zarvo`` console command: hands the command line to the extension."""
import sys

import _zarvo


def main() -> None:
    # An argument the operating system gave as bytes that are not UTF-8 (a
    # file name, say) arrives with surrogate escapes and cannot be passed on
    # as text; say so plainly instead of with a traceback.
    for arg in sys.argv:
        try:
            arg.encode("utf-8")
        except UnicodeEncodeError:
            shown = arg.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
            sys.stderr.write(f"Error: argument is not valid UTF-8: {shown}\n")
            sys.stderr.flush()
            raise SystemExit(1)
    _zarvo.cli(sys.argv)
