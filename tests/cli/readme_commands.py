#!/usr/bin/env python3
"""Runs every command line of the README, so that the README cannot rot.

Usage: readme_commands.py --sorv SORV [--frei0r-dir DIR] README.md

What runs, and how a block or a line is kept from running:
- Every fenced block whose info string is `sh` runs, one command line at a time
  (a line ending in a backslash goes on in the next), with `bash -o pipefail`.
  Each block runs in a fresh folder of its own, its lines in order, with small
  stand-ins for the files its commands read (STAND_INS below: made on first
  mention, put only where a command names them). A file name that has no
  stand-in is simply missing, and the command fails: add one here.
- A block that cannot run here is marked in its info string, with the reason:
  ```sh no-test: installs into /usr/local
  A single line likewise ends in `# no-test: REASON`. Both are printed as skipped,
  with their reason; a mark without a reason is an error.
- A line that needs a program which is not installed here (vspipe without
  VapourSynth, say) is skipped with a printed line naming the program.
- Blocks in other languages (c++, python, ...) are listed as not run.
- `sorv` is the build's, and FREI0R_PATH points at the built frei0r plug-in
  (--frei0r-dir). ffplay runs with -autoexit on SDL's dummy video and audio
  drivers: it shows nothing, and -nodisp is no use here, as ffplay 5.1 then
  fails to set up the video of a raw stream (and still exits with 0).
The last line counts them: "N passed, N failed, N skipped".
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# File names the README's commands read, and how each stand-in is made
# (ffmpeg arguments before the output name). in.mp4 is 1920x1080, as the raw
# pipeline's --size says, and runs past 1:30 for --start, at one frame a second
# (melt, whose profile follows the clip, does not take rates below 1).
STAND_INS = {
    "noisy.mp4": ["-f", "lavfi", "-i", "testsrc2=s=160x120:r=24:d=1,noise=alls=20:allf=t", "-f", "lavfi",
                  "-i", "sine=d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"],
    "in.mkv": ["-f", "lavfi", "-i", "testsrc2=s=160x120:r=24:d=1,noise=alls=20:allf=t", "-f", "lavfi",
               "-i", "sine=d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"],
    "in.mp4": ["-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=1:d=92", "-f", "lavfi", "-i", "sine=d=92",
               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"],
    "photo.jpg": ["-f", "lavfi", "-i", "testsrc2=s=160x120,noise=alls=20:allf=t", "-frames:v", "1"],
    "photo.png": ["-f", "lavfi", "-i", "testsrc2=s=160x120,noise=alls=20:allf=t", "-frames:v", "1"],
}

# Words that need no program on PATH.
BUILTINS = {"cd", "export", "set", "unset", "echo", "test", "[", "true", "false", ":", "exit", "for", "do",
            "done", "if", "then", "fi", "while", "read", "eval", "source", "."}

FENCE = re.compile(r"^(\s*)```+\s*(.*)$")
NO_TEST = re.compile(r"(?:^|\s)no-test\b:?\s*(.*)$")


def blocks(path):
    """(line number, info string, [(line number, text)]) for each fenced block."""
    out, current = [], None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            m = FENCE.match(line.rstrip("\n"))
            if m and current is None:
                current = (n, m.group(2).strip(), m.group(1), [])
            elif m and current is not None and not m.group(2).strip():
                out.append((current[0], current[1], current[3]))
                current = None
            elif current is not None:
                indent = current[2]
                text = line.rstrip("\n")
                current[3].append((n, text[len(indent):] if text.startswith(indent) else text.lstrip()))
    return out


def command_lines(lines):
    """Joins continued lines; drops blank lines and whole-line comments."""
    out, pending, first = [], "", None
    for n, text in lines:
        if first is None:
            first = n
        if text.rstrip().endswith("\\"):
            pending += text.rstrip()[:-1] + " "
            continue
        full = (pending + text).strip()
        pending = ""
        if full and not full.startswith("#"):
            out.append((first, full))
        first = None
    return out


def programs(line):
    """The programs a command line starts: the first word of each part of a pipeline or list."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|()")
    lexer.whitespace_split = True
    lexer.commenters = "#"
    found, expect = [], True
    for token in lexer:
        if token and set(token) <= set(";&|()"):
            expect = True
        elif expect:
            if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", token):
                continue  # VAR=value before the command
            found.append(token)
            expect = False
    return found


def put_stand_ins(line, store, folder):
    """Links into `folder` the stand-ins that `line` names, making each in `store` once."""
    for name, args in STAND_INS.items():
        if not re.search(r"(?<![\w./-])" + re.escape(name) + r"(?![\w])", line):
            continue
        made = os.path.join(store, name)
        if not os.path.exists(made):
            r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args, made],
                               capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit(f"could not make the stand-in {name}: {r.stderr}")
        if not os.path.exists(os.path.join(folder, name)):
            os.link(made, os.path.join(folder, name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sorv", required=True)
    ap.add_argument("--frei0r-dir")
    ap.add_argument("readme")
    args = ap.parse_args()
    readme = os.path.abspath(args.readme)
    name = os.path.basename(readme)

    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as scratch:
        shims = os.path.join(scratch, "bin")
        store = os.path.join(scratch, "stand-ins")
        os.makedirs(shims)
        os.makedirs(store)
        os.symlink(os.path.abspath(args.sorv), os.path.join(shims, "sorv"))
        real_ffplay = shutil.which("ffplay")
        if real_ffplay:
            with open(os.path.join(shims, "ffplay"), "w") as f:
                f.write("#!/bin/sh\nSDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                        f'exec "{real_ffplay}" -autoexit -loglevel error "$@"\n')
            os.chmod(os.path.join(shims, "ffplay"), 0o755)
        env = dict(os.environ, PATH=shims + os.pathsep + os.environ.get("PATH", ""), HOME=scratch)
        if args.frei0r_dir:
            env["FREI0R_PATH"] = os.path.abspath(args.frei0r_dir)

        for start, info, lines in blocks(readme):
            words = info.split()
            language = words[0] if words else ""
            if language != "sh":
                print(f"not run: the {language or 'plain'} block at {name}:{start} (only sh blocks run)")
                continue
            mark = NO_TEST.search(info)
            if mark:
                if not mark.group(1).strip():
                    print(f"FAILED: the block at {name}:{start} is marked no-test without a reason")
                    failed += 1
                    continue
                count = len(command_lines(lines))
                print(f"skipped: the block at {name}:{start} ({count} lines): {mark.group(1).strip()}")
                skipped += count
                continue
            work = os.path.join(scratch, f"block-{start}")
            os.makedirs(work)
            for n, line in command_lines(lines):
                mark = re.search(r"#\s*no-test\b:?\s*(.*)$", line)
                if mark:
                    if not mark.group(1).strip():
                        print(f"FAILED: {name}:{n} is marked no-test without a reason")
                        failed += 1
                    else:
                        print(f"skipped: {name}:{n}: {mark.group(1).strip()}")
                        skipped += 1
                    continue
                missing = [p for p in programs(line)
                           if p not in BUILTINS and not shutil.which(p, path=env["PATH"])]
                if missing:
                    print(f"skipped: {name}:{n}: {', '.join(sorted(set(missing)))} is not installed here")
                    skipped += 1
                    continue
                put_stand_ins(line, store, work)
                began = time.monotonic()
                try:
                    r = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=work, env=env,
                                       stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                       timeout=600)
                    status, output = r.returncode, (r.stdout + r.stderr)[-3000:]
                except subprocess.TimeoutExpired:
                    status, output = "timeout", ""
                if status == 0:
                    print(f"ran ({time.monotonic() - began:.1f} s): {name}:{n}: {line}")
                    passed += 1
                else:
                    print(f"FAILED ({status}): {name}:{n}: {line}\n{output}")
                    failed += 1

    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if passed == 0:
        print("no command ran: has the README's layout changed?")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
