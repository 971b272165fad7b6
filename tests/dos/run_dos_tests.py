#!/usr/bin/env python3
"""QIB.COM end to end, inside DOSBox.

Each case is one DOSBox run: a folder mounted as C: holds QIB.COM, the two
helpers and the case's input files, and a batch file that

  1. runs MSCHAIN, so that the chain of memory control blocks starts as it
     does under MS-DOS and QIB finds the shell's environment by position;
  2. runs the case's set-up lines, then records the environment (SET);
  3. runs QIB, directly or through ERRFILE (which catches standard error and
     measures QIB's memory), with standard input from a file;
  4. records ERRORLEVEL, the environment again, and %NAME% of every name the
     case expects.

Usage:
  run_dos_tests.py --list
  run_dos_tests.py --qib QIB.COM --map QIB.map --helpers DIR [CASE ...]

With no CASE every case runs, several at a time, and the largest heap and
stack seen are printed at the end.
"""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
from typing import Callable, Optional

DOSBOX_SECONDS = 60

# The deepest QIB's stack may grow: the reserve that the heap leaves below it.
STACK_RESERVE = 4096

# DOSBox 0.74's first shell has an environment of 44h paragraphs.
SHELL_ENVIRONMENT = 0x44 * 16

HELP = (b"USAGE:\r\n\tQIB env_var [env_var . . .]\r\n\r\n"
        b"Where the env_var params specify environment variable to set.\r\n"
        b"\tThe values to be placed in them are derived from standard\r\n"
        b"input.  The purpose of QIB is to allow keyboard input, or the\r\n"
        b"output of other programs, to be captured as environment variables\r\n"
        b"for subsequent use during batch file processing.\r\n"
        b"\r\n")

# An environment: its entries, bytes NAME=value, in block order.
Environment = list


@dataclasses.dataclass
class Expect:
    """What a case should leave: ERRORLEVEL, standard error (when caught),
    the environment made from the one before, and %NAME% values."""
    status: Optional[int]
    error: Optional[bytes] = b""
    environment: Optional[Callable[[Environment], Environment]] = None
    values: dict = dataclasses.field(default_factory=dict)


def unchanged(status, error=b""):
    return Expect(status, error, lambda before: before)


def qib_sets(changes):
    """QIB's result: each NAME=value replaces the entry of that name or is
    added, an empty value removes it, and the block comes back sorted."""
    def environment(before):
        entries = {entry.split(b"=", 1)[0]: entry for entry in before}
        for name, value in changes.items():
            entries[name.encode()] = f"{name}={value}".encode("latin-1")
        return sorted(e for e in entries.values() if not e.endswith(b"="))
    return Expect(0, b"", environment, changes)


@dataclasses.dataclass
class Case:
    name: str
    what: str
    command: str              # a batch line; IN.TXT is its standard input
    stdin: bytes = b""        # unless the line redirects it itself
    setup: tuple = ()         # batch lines before the environment is recorded
    catch_error: bool = True  # through ERRFILE, or QIB run directly
    chain: bool = True        # MSCHAIN first, or DOSBox's layout as it is
    expect: Expect = None
    entries_before: Optional[int] = None  # bytes the set-up leaves in entries


def fill_lines(total):
    """Set-up lines that leave only the entries F0=fff... to F9=fff..., which
    with their NULs take total bytes."""
    lines = ["SET COMSPEC=", "SET PATH="]
    for i in range(10):
        share = total // (10 - i)
        total -= share
        lines.append(f"SET F{i}=" + "f" * (share - len(f"F{i}=") - 1))
    return tuple(lines)


# A block holds its entries, the NUL after them, the count word and the
# pathname with its NUL (empty after DOSBox's SET): 4 bytes besides the entries.
def full_block_case(name, what, entries_bytes, expect):
    """QIB adds ZZ=vvvvvvvv to a block whose entries then take entries_bytes."""
    before = entries_bytes - len(b"ZZ=vvvvvvvv\0")
    return Case(name, what, "QIB zz", b"vvvvvvvv\r\n", setup=fill_lines(before),
                expect=expect, entries_before=before)


def out_of_space(check):
    message = b"put_strings( %d ) - Out of environment space in envset!\r\n" % check
    return Expect(1, message)


CASES = [
    Case("typical_run", "the batch file sees %ANSWER% = yes and ERRORLEVEL 0",
         "QIB answer", b"yes\r\n", catch_error=False,
         expect=qib_sets({"ANSWER": "yes"})),
    Case("help_without_names", "no argument shows the help text",
         "QIB", expect=unchanged(1, HELP)),
    Case("help_on_question_mark", "a first argument ?x shows the help text",
         "QIB ?x", b"yes\r\n", expect=unchanged(1, HELP)),
    *(Case(f"command_tail_{name}", f"the start-up splits {tail!r}", "ARGS" + tail,
           expect=unchanged(0, b"".join(b"[%s]\r\n" % w.encode() for w in ["QIB", *words])))
      for name, tail, words in [
          ("blanks", " \t one  two\tthree \t", ["one", "two", "three"]),
          ("quotes", ' "one two" a"b c"d', ["one two", "ab cd"]),
          ("empty_quotes", ' "" x', ["", "x"]),
          ("open_quote", ' x "y  z', ["x", "y  z"]),
          ("none", "", []),
      ]),
    Case("words_split_on_blanks_and_quotes",
         "spaces and tabs part the names; double quotes hold one with a blank",
         'QIB  first\tsecond  "two words"', b"1\r\n2\r\n3\r\n",
         expect=qib_sets({"FIRST": "1", "SECOND": "2", "TWO WORDS": "3"})),
    Case("empty_line_removes", "an empty line removes the variable",
         "QIB gone", b"\r\n", setup=("SET GONE=here",),
         expect=qib_sets({"GONE": ""})),
    Case("carriage_returns_and_end_mark",
         "CR bytes are dropped anywhere; 0x1A ends the input mid-line",
         "QIB x y", b"a\rb\r\nc\x1ad\r\n",
         expect=qib_sets({"X": "ab", "Y": "c"})),
    Case("nothing_after_end_mark", "a name after a 0x1A finds the input ended",
         "QIB x y z", b"a\r\nc\x1ad\r\n", expect=unchanged(1)),
    Case("two_names_no_input", "the second name finds the input ended",
         "QIB x y", b"", expect=unchanged(1)),
    Case("input_runs_out", "one line for three names changes nothing",
         "QIB x y z", b"a\r\n", setup=("SET X=old",), expect=unchanged(1)),
    Case("empty_input_from_nul", "input from NUL removes the variable",
         "QIB gone < NUL", setup=("SET GONE=here",),
         expect=qib_sets({"GONE": ""})),
    Case("output_of_a_command", "a command's output, through a file, becomes a value",
         "QIB here < HERE.TXT", setup=("CD > HERE.TXT",),
         expect=qib_sets({"HERE": "C:\\"})),
    Case("long_line_split", "a line of 200 bytes: 127 for X, 73 for Y, no LF at the end",
         "QIB x y", b"0123456789" * 20,
         expect=qib_sets({"X": ("0123456789" * 20)[:127], "Y": ("0123456789" * 20)[127:]})),
    full_block_case("block_filled_to_last_byte",
                    "entries, NUL, count and pathname end on the block's last byte",
                    SHELL_ENVIRONMENT - 4, qib_sets({"ZZ": "v" * 8})),
    full_block_case("block_one_byte_short_for_pathname",
                    "the entries fit but the pathname's NUL would not",
                    SHELL_ENVIRONMENT - 3, out_of_space(529)),
    full_block_case("block_too_small_for_entry", "the last entry does not fit",
                    SHELL_ENVIRONMENT - 1, out_of_space(503)),
    Case("dosbox_layout_unusable",
         "without MSCHAIN QIB cannot reach DOSBox 0.74's first shell environment",
         "QIB answer", b"yes\r\n", chain=False,
         expect=Expect(None, None, lambda before: before)),
    Case("harness_entry_shows_in_shell",
         "an entry MSCHAIN appends to the block QIB takes shows in SET and %PROBE%",
         "MSCHAIN PROBE=here", catch_error=False,
         expect=Expect(0, None, lambda before: before + [b"PROBE=here"],
                       {"PROBE": "here"})),
]

DOSBOX_CONF = """\
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[dos]
ems=false
xms=false
umb=false
"""


def simple_name(name):
    return re.fullmatch(r"[A-Z0-9_]+", name) is not None


def runs_program(case):
    """The program the case's line runs, when it is one of those built here."""
    program = case.command.split(" ", 1)[0]
    return program if program in ("QIB", "ARGS") else None


def batch_file(case):
    command = case.command
    program = runs_program(case)
    # ARGS gets its tail as it stands: an open quote would take in the redirections.
    if program == "QIB" and "<" not in command:
        command += " < IN.TXT"
    if program and case.catch_error:
        command = f"ERRFILE ERR.TXT {program}.COM{command[len(program):]}"
        if program == "QIB":
            command += " > MEM.TXT"
    lines = ["@ECHO OFF"]
    if case.chain:
        lines += ["MSCHAIN > CHAIN.TXT", "IF ERRORLEVEL 1 GOTO end"]
    lines += [*case.setup,
             "SET > BEFORE.TXT",
             command,
             "IF ERRORLEVEL 2 GOTO status2",
             "IF ERRORLEVEL 1 GOTO status1",
             "ECHO 0 > STATUS.TXT",
             "GOTO recorded",
             ":status1",
             "ECHO 1 > STATUS.TXT",
             "GOTO recorded",
             ":status2",
             "ECHO 2 or more > STATUS.TXT",
             ":recorded",
             "SET > AFTER.TXT"]
    for name in case.expect.values:
        if simple_name(name):
            lines.append(f"ECHO {name} [%{name}%] >> VALUES.TXT")
    lines += [":end", "exit"]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def run_dosbox(folder, dosbox):
    conf = os.path.join(folder, "dosbox.conf")
    drive = os.path.join(folder, "c")
    with open(conf, "w") as f:
        f.write(DOSBOX_CONF)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    try:
        subprocess.run([dosbox, "-conf", conf, "-c", f"mount c {drive}", "-c", "c:", "-c", "T.BAT"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=DOSBOX_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return f"DOSBox did not finish within {DOSBOX_SECONDS} s"
    return None


def read(drive, name):
    """A file the batch wrote, or None; DOSBox may choose the name's case."""
    for entry in os.listdir(drive):
        if entry.upper() == name:
            with open(os.path.join(drive, entry), "rb") as f:
                return f.read()
    return None


def environment_lines(text):
    return [line for line in text.split(b"\r\n") if line]


def check(case, drive, memory_layout):
    """The differences from what the case expects, and the memory measured."""
    faults = []
    expect = case.expect
    status = read(drive, "STATUS.TXT")
    if status is None:
        chain = (read(drive, "CHAIN.TXT") or b"").decode("latin-1").strip()
        return [f"the batch file did not finish; MSCHAIN said: {chain or 'nothing'}"], None
    status = status.decode("latin-1").strip()
    if expect.status is not None and status != str(expect.status):
        faults.append(f"ERRORLEVEL {status}, expected {expect.status}")
    if case.catch_error and expect.error is not None:
        error = read(drive, "ERR.TXT")
        if error != expect.error:
            faults.append(f"standard error {error!r}, expected {expect.error!r}")
    before = environment_lines(read(drive, "BEFORE.TXT") or b"")
    after = environment_lines(read(drive, "AFTER.TXT") or b"")
    if expect.environment is not None and after != expect.environment(before):
        faults.append(f"environment {after!r}, expected {expect.environment(before)!r} "
                      f"from {before!r}")
    if case.entries_before is not None:
        used = sum(len(entry) + 1 for entry in before)
        if used != case.entries_before:
            faults.append(f"the set-up left {used} bytes of entries, not {case.entries_before}")
    values = read(drive, "VALUES.TXT") or b""
    for name, value in expect.values.items():
        if simple_name(name):
            line = f"{name} [{value}]".encode("latin-1")
            if line not in environment_lines(values):
                faults.append(f"%{name}% did not expand to {value!r}: {values!r}")
    memory = None
    if case.catch_error and runs_program(case) == "QIB":
        memory = measure(read(drive, "MEM.TXT"), memory_layout)
        if memory is None:
            faults.append("ERRFILE measured no memory")
        elif memory[1] > STACK_RESERVE:
            faults.append(f"the stack took {memory[1]} bytes, more than the {STACK_RESERVE} kept for it")
    return faults, memory


def measure(text, program_end):
    """(heap bytes, stack bytes) from ERRFILE's "memory HHHH SSSS" line."""
    match = re.search(rb"memory ([0-9A-F]{4}) ([0-9A-F]{4})", text or b"")
    if match is None:
        return None
    heap_end, stack_low = (int(g, 16) for g in match.groups())
    return max(0, heap_end - program_end), 0x10000 - stack_low


def program_end(map_file):
    """Where QIB.COM's variables end, from the linker's map."""
    with open(map_file) as f:
        match = re.search(r"^\s+0x([0-9a-f]+)\s+bss_end = \.", f.read(), re.M)
    return int(match.group(1), 16)


def run_case(case, args, end):
    folder = tempfile.mkdtemp(prefix=f"qib-{case.name}-")
    try:
        drive = os.path.join(folder, "c")
        os.mkdir(drive)
        shutil.copy(args.qib, os.path.join(drive, "QIB.COM"))
        for helper in ("MSCHAIN.COM", "ERRFILE.COM", "ARGS.COM"):
            shutil.copy(os.path.join(args.helpers, helper), os.path.join(drive, helper))
        with open(os.path.join(drive, "IN.TXT"), "wb") as f:
            f.write(case.stdin)
        with open(os.path.join(drive, "T.BAT"), "wb") as f:
            f.write(batch_file(case))
        problem = run_dosbox(folder, args.dosbox)
        if problem:
            return [problem], None
        return check(case, drive, end)
    finally:
        if args.keep:
            print(f"{case.name}: kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--qib", help="QIB.COM")
    parser.add_argument("--map", help="the linker's map of QIB.COM")
    parser.add_argument("--helpers", help="folder of MSCHAIN.COM, ERRFILE.COM and ARGS.COM")
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--keep", action="store_true", help="keep each case's folder")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print(";".join(case.name for case in CASES))
        return 0
    if not (args.qib and args.map and args.helpers):
        parser.error("--qib, --map and --helpers are needed")
    known = {case.name: case for case in CASES}
    unknown = [name for name in args.cases if name not in known]
    if unknown:
        parser.error(f"no such case: {', '.join(unknown)}")
    chosen = [known[name] for name in args.cases] or CASES
    end = program_end(args.map)
    failed = 0
    heap = stack = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda case: (case, *run_case(case, args, end)), chosen)
        for case, faults, memory in results:
            measured = f" (heap {memory[0]} bytes, stack {memory[1]} bytes)" if memory else ""
            print(f"{'FAIL' if faults else 'ok  '} {case.name}: {case.what}{measured}")
            for fault in faults:
                print(f"     {fault}")
            failed += bool(faults)
            if memory:
                heap, stack = max(heap, memory[0]), max(stack, memory[1])
    if len(chosen) > 1 and stack:
        print(f"largest heap {heap} bytes, deepest stack {stack} bytes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
