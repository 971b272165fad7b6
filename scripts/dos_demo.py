#!/usr/bin/env python3
"""QIB.COM at work in stock DOSBox 0.74: a batch file reads a redirected
answer into a variable and uses it.

    dos_demo.py BUILD_DIR
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "dos"))
from beds import run_dosbox  # noqa: E402
from run_dos_tests import read  # noqa: E402

BATCH = r"""@ECHO OFF
REM DOSBox keeps its shell's environment outside the chain of memory
REM control blocks: QIB finds it through its own PSP's parent, the shell.
ECHO SET, before QIB: > OUT.TXT
SET >> OUT.TXT
ECHO QIB answer, with standard input from ANSWER.TXT holding yes >> OUT.TXT
QIB answer < ANSWER.TXT
IF ERRORLEVEL 1 ECHO QIB failed >> OUT.TXT
ECHO SET, after QIB: >> OUT.TXT
SET >> OUT.TXT
IF "%ANSWER%"=="yes" ECHO The batch file goes on with ANSWER=%ANSWER% >> OUT.TXT
exit
"""


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    folder = tempfile.mkdtemp(prefix="qib-demo-")
    try:
        drive = os.path.join(folder, "c")
        os.mkdir(drive)
        shutil.copy(os.path.join(build, "dist", "QIB.COM"), drive)
        with open(os.path.join(drive, "ANSWER.TXT"), "wb") as f:
            f.write(b"yes\r\n")
        with open(os.path.join(drive, "T.BAT"), "wb") as f:
            f.write(BATCH.replace("\n", "\r\n").encode())
        problem = run_dosbox(folder, "dosbox")
        out = read(drive, "OUT.TXT")
        if problem or out is None:
            sys.exit(f"dos_demo: {problem or 'the batch file wrote nothing'}")
        sys.stdout.write(out.decode("latin-1").replace("\r\n", "\n"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
