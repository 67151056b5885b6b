#!/usr/bin/env python3
"""The manual page lists exactly the options that `sorv --help` offers.

Usage: check_man_options.py SORV PAGE (the roff source, as configured)."""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][A-Za-z0-9-]*)")


def help_options(sorv):
    text = subprocess.run([sorv, "--help"], check=True, capture_output=True, text=True).stdout
    options, in_options = set(), False
    for line in text.splitlines():
        if line.rstrip().endswith(":") and not line.startswith(" "):
            in_options = line.startswith("Options")
        elif in_options and line.startswith("  -"):
            # The first column: "-q,--quiet" or "--f1 N"; the help follows after a gap.
            options.update(OPTION.findall(re.split(r"\s{2,}", line.strip())[0]))
    return options


def page_options(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    options = set()
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            tag = re.sub(r"\\f[BIRP]", "", lines[i + 1].replace("\\-", "-"))
            if re.match(r"\.B[IR]?\s+-", tag):
                options.update(OPTION.findall(tag))
    return options


def main():
    sorv, page = sys.argv[1:3]
    offered, documented = help_options(sorv), page_options(page)
    if len(offered) < 10:
        sys.exit(f"found only {sorted(offered)} in sorv --help: has its layout changed?")
    missing, stale = sorted(offered - documented), sorted(documented - offered)
    for o in missing:
        print(f"{page}: option {o} of sorv --help has no entry (.TP) in the page")
    for o in stale:
        print(f"{page}: documents {o}, which sorv --help does not offer")
    if missing or stale:
        sys.exit(1)
    print(f"all {len(offered)} options of sorv --help are in the page")


if __name__ == "__main__":
    main()
