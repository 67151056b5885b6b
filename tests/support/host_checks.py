"""Pass/fail bookkeeping and command runs for the suites that drive real host
programs (ffmpeg, melt, vspipe): one "ok: ..." or "FAIL: ..." line a check, and
a closing count, as the C++ test hosts print them."""
import os
import subprocess
import sys

failures = 0


def check(ok, what):
    global failures
    print("%s: %s" % ("ok" if ok else "FAIL", what))
    sys.stdout.flush()
    failures += 0 if ok else 1
    return ok


def run(cmd, env=None, stdin=None, quiet=False):
    """Runs cmd with its output captured; env adds to (or, as a whole dict with
    PATH, replaces) the environment. A failure is shown unless quiet."""
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(env or {})))
    if p.returncode != 0 and not quiet:
        sys.stdout.write("command failed (%d): %s\n%s\n" % (p.returncode, " ".join(cmd),
                                                          p.stderr.decode(errors="replace")[-2000:]))
    return p


def finish(what):
    """Prints the count; the exit status for the suite."""
    print("%s: %d failed" % (what, failures))
    return 1 if failures else 0
