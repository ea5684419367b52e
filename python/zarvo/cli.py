"""The ``zarvo`` console command: hands the command line to the extension."""
import os
import sys

# What a run stopped with Ctrl-C prints and ends with (128 + SIGINT), as the
# extension does when the signal arrives during its work.
_INTERRUPTED_STATUS = 130


def _run() -> None:
    import _zarvo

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


def main() -> None:
    try:
        _run()
    except KeyboardInterrupt:
        # Ctrl-C before or after the extension's own work: the same one line
        # and status, no traceback.
        os.write(2, b"Interrupted\n")
        os._exit(_INTERRUPTED_STATUS)
