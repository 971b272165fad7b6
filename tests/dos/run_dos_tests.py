#!/usr/bin/env python3
"""QIB.COM end to end, on the DOS test beds of beds.py.

Each case is one run of a bed: a drive holds QIB.COM, the helpers and the
case's input files, and a batch file that

  1. on the mschain bed runs MSCHAIN, so that the chain of memory control
     blocks starts as it does under MS-DOS;
  2. runs the case's set-up lines, then records the environment (SET);
  3. runs QIB, directly or through ERRFILE (which catches standard error and
     measures QIB's memory), with standard input from a file or, after KEYS
     typed a line, from the console; ERRFILE in turn may run inside ENVCHAIN,
     which lays out a chain of environments of its own for the run and writes
     that chain to a file before and after it; MEMDUMP may dump conventional
     memory before and after QIB, for the host's qib to be run on the first;
  4. records ERRORLEVEL, the environment again, %NAME% of every name the
     case expects, and what the case's checks run after it.

Steps 3 and 4 may run in another batch file instead: one that a secondary
shell runs (COMMAND /C, one or two levels deep), one that T.BAT CALLs (a
.BTM file for 4DOS), or one that the shell runs at its prompt once T.BAT
has ended, typed there by KEYS. A case may also boot with a CONFIG.SYS of
its own, on the beds that read one: 4DOS's layouts are set so.

Tests are named BED.CASE. Usage:
  run_dos_tests.py --list
  run_dos_tests.py --qib QIB.COM --map QIB.map --helpers DIR --host-qib QIB
                   [bed options] [BED.CASE ...]

With no BED.CASE every case of every bed here runs, several at a time, and
the largest heap and stack seen are printed at the end. A bed that cannot
run here is skipped with a message (exit status 77 when that is all).
"""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from typing import Callable, Optional

from beds import BEDS, PROMPT_BATCH, Options

# CTest's SKIP_RETURN_CODE: the bed is not there.
SKIPPED = 77

# The deepest QIB's stack may grow: the reserve that the heap leaves below it.
STACK_RESERVE = 4096

# DOS hands a program at most 126 bytes of the text after its name.
MAX_TAIL = 126

# ENVCHAIN fills an environment's capacity past its pathname with this byte,
# so that a stray write there shows, even a NUL.
UNUSED_BYTE = 0xEE

# The help text as QIB must write it, kept once for every test that reads it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "help.txt"), "rb") as f:
    HELP = f.read().replace(b"\n", b"\r\n")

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


NUL_REFUSED = b"qib( 104 ) - NUL byte inside a line of input!\r\n"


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
class Arena:
    """A chain that ENVCHAIN lays out for the run: a master environment that
    holds block (its whole capacity), then copies copies of it, each after a
    PSP block of its own. The case's expected environment then applies to
    every one of these blocks, and the shell's own must stay as it was."""
    block: bytes
    copies: int


# Why a case does not run on a bed: the bed's name, then the reason.
Skips = dict


@dataclasses.dataclass
class Case:
    """One run. setup, catch_error, expect and entries_before may be
    functions of the bed, for what differs between the beds (the drive, the
    shell environment's size, what the bed can catch)."""
    name: str
    what: str
    command: str              # a batch line; IN.TXT is its standard input
    stdin: bytes = b""        # unless the line redirects it itself
    setup: object = ()        # batch lines before the environment is recorded
    catch_error: object = True  # through ERRFILE, or QIB run directly
    expect: object = None
    entries_before: object = None  # bytes the set-up leaves in entries
    arena: Optional[Arena] = None  # QIB runs on ENVCHAIN's chain, not the shell's
    # KEYS types this, or each line of a tuple, each with its Enter; QIB
    # reads the console.
    keys: object = None
    after: tuple = ()         # batch lines after everything is recorded
    checks: tuple = ()        # functions (drive) -> faults, for what after left
    dump: bool = False        # MEMDUMP before and after; the host's qib compared
    # The line runs in S.BAT, which a secondary shell (COMMAND /C, run by
    # ERRFILE) runs; expect is what that batch file sees, afterwards what
    # the calling batch file sees then. Two levels deep, T.BAT runs S1.BAT
    # so, which runs S2.BAT so, and afterwards holds for both callers.
    secondary: int = 0
    afterwards: object = None
    # What runs the secondary shell, before its /C; None: the bed's shell.
    secondary_shell: object = None
    # The line runs in C.BAT, which T.BAT CALLs; expect and afterwards as
    # for secondary. T.BAT must then go on to its end.
    called: bool = False
    # The line runs in P.BAT, which KEYS types as T.BAT ends: the shell runs
    # it from its prompt, with no batch file of T.BAT's left in memory.
    at_prompt: bool = False
    config: object = ()       # the lines of a CONFIG.SYS to boot with
    # Files from beside the bed's boot disk that go onto the drive (the
    # drivers that config loads); a run without them is skipped.
    disk_files: tuple = ()
    extension: str = "BAT"    # of the batch file the line runs in, when not T.BAT
    skip: Skips = dataclasses.field(default_factory=dict)
    timed: bool = False       # TICKS right before and after QIB
    package: bool = False     # the build's QIB.ZIP goes onto the drive
    # The Options field of a disk to boot instead of the bed's own (a
    # layout of the same DOS), and what the case makes from the disk it
    # boots: (disk) -> {name: bytes} of more files for the drive.
    boot_disk: Optional[str] = None
    files_from_disk: Optional[Callable] = None

    @property
    def inner_batch_files(self):
        """The batch files that lead to the line, the one it runs in last,
        when it is not T.BAT."""
        if self.secondary > 1:
            return [f"S{level}.{self.extension}" for level in range(1, self.secondary + 1)]
        for runs_in, name in ((self.secondary, "S"), (self.called, "C"),
                              (self.at_prompt, PROMPT_BATCH[:-4])):
            if runs_in:
                return [f"{name}.{self.extension}"]
        return []

    def on(self, bed):
        """The case as it runs on bed, or the reason it does not."""
        if bed.name in self.skip:
            return self.skip[bed.name]
        given = {field: getattr(self, field)
                 for field in ("setup", "expect", "entries_before", "catch_error", "afterwards",
                               "config", "secondary_shell")}
        return dataclasses.replace(self, **{field: value(bed) if callable(value) else value
                                            for field, value in given.items()})


def fill_lines(total):
    """Set-up lines that leave only the entries F0=fff... to F9=fff..., which
    with their NULs take total bytes. The entries the beds' shells start with
    go after F0: MS-DOS 2's SET loses what it adds to an empty environment."""
    lines = []
    for i in range(10):
        share = total // (10 - i)
        total -= share
        lines.append(f"SET F{i}=" + "f" * (share - len(f"F{i}=") - 1))
    return (lines[0], "SET COMSPEC=", "SET PATH=", "SET PROMPT=", "SET BLASTER=", "SET OS=",
            "SET VER=", *lines[1:])


def command_line_bytes(bed, case):
    """The bytes of the entry that the bed's shell writes into its block for
    the line that runs QIB, once the set-up is recorded (4DOS's CMDLINE)."""
    if bed.command_line_entry is None:
        return 0
    catch_error = case.catch_error(bed) if callable(case.catch_error) else case.catch_error
    line = qib_line(dataclasses.replace(case, catch_error=catch_error))
    return len(f"{bed.command_line_entry}={re.split(r' [<>]', line, maxsplit=1)[0]}\0")


# A block holds its entries and the empty string that ends them, then what
# its shell keeps after them (the bed's environment_tail): DOSBox's SET
# writes a count of 0 there, FreeCOM keeps one, MS-DOS 2's zeros read as
# one: 2 bytes more, and nothing after them counts. COMMAND.COM of MS-DOS
# 4.00 leaves message text there, which is no count: nothing more. 4DOS
# keeps a count of 1 and its name.
def full_block_case(name, what, short_of_tail, expect, catch_error=True):
    """QIB adds ZZ=vvvvvvvv to the shell's block, whose entries then leave
    room for all but short_of_tail bytes of what must follow them."""
    def before(bed):
        short = short_of_tail(bed) if callable(short_of_tail) else short_of_tail
        return (bed.shell_environment - bed.environment_tail + short - len(b"ZZ=vvvvvvvv\0")
                - command_line_bytes(bed, case))
    case = Case(name, what, "QIB zz", b"vvvvvvvv\r\n",
                setup=lambda bed: fill_lines(before(bed)),
                expect=expect, entries_before=before, catch_error=catch_error)
    return case


# A master that is nearly full: stock DOSBox 0.74 with its Sound Blaster
# entry holds these 1000 of 1088 bytes after SET F1 to F9 of 96 bytes and G
# of 40. DOSBox then gives QIB's own environment as many paragraphs (the
# entries, 83 bytes to spare, rounded up); holding C:\QIB.COM, it has 10
# bytes less room than the master. QIB runs directly: ERRFILE's environment
# would be another such block.
def nearly_full_case():
    def entries(bed):
        return bed.shell_environment - 88 - command_line_bytes(bed, case)
    case = Case("nearly_full_master",
                "a 75-byte value fits the nearly full master; QIB's own environment of its size is no copy",
                "QIB a", b"v" * 75 + b"\r\n", catch_error=False,
                setup=lambda bed: fill_lines(entries(bed)),
                expect=qib_sets({"A": "v" * 75}), entries_before=entries)
    return case


def out_of_space(check):
    message = b"put_strings( %d ) - Out of environment space in envset!\r\n" % check
    return Expect(1, message)


def environment_block(entries, capacity, count=1, pathname=b"C:\\COMMAND.COM"):
    """A block of capacity bytes as DOS lays it out, the rest UNUSED_BYTE."""
    used = b"".join(e + b"\0" for e in entries) + b"\0" + struct.pack("<H", count) + pathname + b"\0"
    if len(used) > capacity:
        raise ValueError(f"{len(used)} bytes of environment do not fit in {capacity}")
    return used + bytes([UNUSED_BYTE]) * (capacity - len(used))


def read_block(block):
    """(entries, the bytes from the terminating NUL on) of an environment block."""
    entries, at = [], 0
    while block[at] != 0:
        end = block.index(b"\0", at)
        entries.append(block[at:end])
        at = end + 1
    return entries, block[at:]


def rewritten_block(block, environment):
    """The block as QIB should leave it: the new entries, then the count and
    pathname, over the old bytes; what lies past them is not written."""
    entries, rest = read_block(block)
    count_and_path = rest[1:rest.index(b"\0", 3) + 1]
    new = b"".join(e + b"\0" for e in environment(entries)) + b"\0" + count_and_path
    return new + block[len(new):]


def arena_case(name, what, capacity, entries, copies, lines):
    """QIB sets each name of lines (name: value, one input line each) in a
    master environment of capacity bytes holding entries, and in copies
    copies of it, all laid out by ENVCHAIN."""
    block = environment_block([e.encode("latin-1") for e in entries], capacity)
    stdin = "".join(value + "\r\n" for value in lines.values()).encode("latin-1")
    expect = Expect(0, b"", qib_sets({n.upper(): v for n, v in lines.items()}).environment)
    return Case(name, what, "QIB " + " ".join(lines), stdin, expect=expect,
                arena=Arena(block, copies))


def numbered_entries(count, length, prefix="VAR"):
    """count entries PREFIXnnn=..., each length bytes long."""
    return [(f"{prefix}{i:03}=" + f"v{i:03}" * 64)[:length] for i in range(count)]


def ran_again(drive):
    """ARGS, run after everything was recorded, wrote its arguments (to
    standard error, which ERRFILE catches): the shell that QIB returned to
    runs programs again."""
    said = read(drive, "AGAIN.TXT")
    return [] if said == b"[QIB]\r\n[again]\r\n" else [f"ARGS after QIB wrote {said!r}"]


def package_installed(drive):
    """PKG said it installed the package whole."""
    said = (read(drive, "PKG.TXT") or b"").decode("latin-1")
    return [] if re.search(r"\b0 errors", said) else [f"PKG INSTALL said: {said.strip() or 'nothing'}"]


FD14 = "freedos14"
# FreeDOS 1.4's %DOSDIR% (A:\FREEDOS, as its AUTOEXEC.BAT sets it) holds
# FDINST and its configuration. FDINST puts a package's BIN, DOC and APPINFO
# there, its SOURCE only with installsources 1, and in PACKAGES the list of
# the files it put.
FD14_DOSDIR = ("BIN", "BIN\\FDINST.EXE", "BIN\\FDNPKG.CFG")
FDINST_FILES = ("APPINFO\\QIB.LSM", "BIN\\QIB.COM", "DOC\\QIB\\LICENSE.TXT", "DOC\\QIB\\QIB.TXT")
FDINST_FOLDERS = ("APPINFO", "DOC", "DOC\\QIB", "PACKAGES")
FDINST_LIST = "PACKAGES\\QIB.LST"
FDINST_SOURCES = ("SOURCE\\QIB\\SOURCES.ZIP",)
FDINST_SOURCE_FOLDERS = ("SOURCE", "SOURCE\\QIB")
# REMOVE leaves the folder of file lists, empty.
FDINST_LEAVES = ("PACKAGES",)


def listing_holds(file, expected):
    """A check: the DIR /S /B of %DOSDIR% in file names expected (paths
    under A:\\FREEDOS), no more, in any order."""
    def check(drive):
        seen = sorted(line.decode("latin-1").upper()
                      for line in environment_lines(read(drive, file) or b""))
        want = sorted("A:\\FREEDOS\\" + path for path in expected)
        return [] if seen == want else [f"{file} lists {seen}, expected {want}"]
    return check


def said_line(file, line):
    """A check: the program's output in file holds line."""
    def check(drive):
        said = (read(drive, file) or b"").decode("latin-1")
        return [] if line in said.splitlines() else [f"{file} holds {said!r}, not {line!r}"]
    return check


def installed_copy_is_built(drive):
    """The QIB.COM that FDINST installed has the bytes of the one built."""
    same = read(drive, "INSTALLD.COM") == read(drive, "QIB.COM")
    return [] if same else ["the QIB.COM FDINST installed differs from the one built"]


def with_sources(disk):
    """FDINST's configuration as the disk holds it, but installsources 1:
    any line of 0 would keep the sources out."""
    config = subprocess.run(["mtype", "-i", disk, "::FREEDOS/BIN/FDNPKG.CFG"], check=True,
                            capture_output=True).stdout
    return {"SOURCES.CFG": config.replace(b"\ninstallsources 0\r", b"\ninstallsources 1\r")}


def fdinst_case(sources):
    """FDINST installs QIB.ZIP with installsources as sources says, QIB
    runs from where it put it, and FDINST removes the package again."""
    files = FDINST_FILES + (FDINST_SOURCES if sources else ())
    installs = (*files, FDINST_LIST, *FDINST_FOLDERS, *(FDINST_SOURCE_FOLDERS if sources else ()))
    return Case(f"fdinst_installsources_{sources}",
                f"FDINST INSTALL QIB.ZIP with installsources {sources} puts {', '.join(files)} "
                "in %DOSDIR%, QIB run from there sets %ANSWER%, and FDINST REMOVE QIB takes them away",
                "QIB answer", b"yes\r\n", catch_error=False, package=True,
                files_from_disk=with_sources if sources else None,
                setup=("SET DOSDIR=A:\\FREEDOS", "SET TEMP=A:\\",
                       *(("SET FDNPKG.CFG=A:\\SOURCES.CFG",) if sources else ()),
                       "%DOSDIR%\\BIN\\FDINST INSTALL QIB.ZIP > FDINST.TXT",
                       "DIR /S /B %DOSDIR% > INSTALL.TXT",
                       "COPY %DOSDIR%\\BIN\\QIB.COM INSTALLD.COM > NUL",
                       "DEL QIB.COM", "SET PATH=%DOSDIR%\\BIN"),
                after=("%DOSDIR%\\BIN\\FDINST REMOVE QIB > REMOVE.TXT",
                       "DIR /S /B %DOSDIR% > REMOVED.TXT"),
                checks=(said_line("FDINST.TXT",
                                  f"Package qib installed: {len(files)} files extracted, 0 errors."),
                        listing_holds("INSTALL.TXT", FD14_DOSDIR + installs),
                        installed_copy_is_built,
                        said_line("REMOVE.TXT", "Package QIB has been removed."),
                        listing_holds("REMOVED.TXT", FD14_DOSDIR + FDINST_LEAVES)),
                expect=qib_sets({"ANSWER": "yes"}),
                skip=only_on((FD14,), "FDINST is on FreeDOS 1.4's disks"))


def restored_by_endlocal(drive):
    """ENDLOCAL gave back the environment that SETLOCAL saved, the one
    recorded before QIB ran, and %NAME% expands to the old value again."""
    bed = next(bed for bed in BEDS if bed.name == FOURDOS)
    before = recorded_environment(drive, "BEFORE.TXT", bed)
    restored = recorded_environment(drive, "ENDLOCAL.TXT", bed)
    faults = [] if restored == before else [f"after ENDLOCAL the environment {restored!r}, "
                                            f"expected {before!r}"]
    return faults + value_faults({"NAME": "old"}, read(drive, "ENDVAL.TXT") or b"", "after ENDLOCAL, ")


def psps_intact(drive):
    """PSPCHECK found every PSP up to the shell whole."""
    said = (read(drive, "PSPCHECK.TXT") or b"").decode("latin-1").strip()
    return [] if said.startswith("PSPCHECK: ok") else [f"PSPCHECK said: {said or 'nothing'}"]


def lowmem_lines(drive):
    """What LOWMEM wrote into LOW.TXT, where ERRFILE writes too."""
    return [line for line in environment_lines(read(drive, "LOW.TXT") or b"")
            if line.startswith(b"LOWMEM: ")]


def lowmem_said(line):
    """A check that LOWMEM said line."""
    def said(drive):
        lines = lowmem_lines(drive)
        return [] if lines == [b"LOWMEM: " + line] else [f"LOWMEM said {lines!r}, not {line!r}"]
    return said


# QIB.COM's stub refuses a block smaller than the program's variables and
# the stack's reserve above them, about 10 KiB. A DOS's loader may refuse
# first: it wants room of its own besides the file and the PSP, and the
# 1984 beta's takes up to 7 KiB in all.
OUT_OF_MEMORY = b"qib( 105 ) - Out of memory!\r\n"
LOADER_REFUSES_UP_TO = 7


def out_of_memory_in(kib):
    """A check of a run with kib KiB free: QIB said 105 with exit status 1
    and the guard is whole, or DOS's loader refused where it may."""
    def faults(drive):
        said = lowmem_lines(drive)
        status = (read(drive, "STATUS.TXT") or b"").strip()
        error = read(drive, "ERR.TXT")
        if said == [b"LOWMEM: guard whole"] and status == b"1" and error == OUT_OF_MEMORY:
            return []
        if said == [b"LOWMEM: the program could not be run"] and kib <= LOADER_REFUSES_UP_TO:
            return []
        return [f"LOWMEM said {said!r}, ERRORLEVEL {status!r}, standard error {error!r}: "
                f"expected {OUT_OF_MEMORY!r}, ERRORLEVEL 1 and the guard whole"]
    return faults


# The beta's disk holds 360 KB, less its own files: no room for 640 KiB of
# memory. ENVCHAIN's dumps would fit a second disk, but ENVCHAIN cannot run
# its program there: it says "the program could not be run", presumably as
# this DOS allocates along the chain that the list of lists then names.
# FreeDOS and MS-DOS 4.00 say the same.
NO_ROOM = "the 360 KB boot disk has no room for the files"
NO_RUN = "ENVCHAIN cannot run ERRFILE over its chain on this DOS"
FOURDOS = "freedos-4dos"


def only_on(names, why):
    """The skips of a case that runs on the beds named alone: why the
    others cannot run it."""
    return {bed.name: why for bed in BEDS if bed.name not in names}


SECONDARY_REFUSED = unchanged(
    1, b"find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\r\n")

CASES = [
    Case("typical_run", "the batch file sees %ANSWER% = yes and ERRORLEVEL 0",
         "QIB answer", b"yes\r\n", catch_error=False,
         expect=qib_sets({"ANSWER": "yes"})),
    Case("typed_line", "a line typed at the keyboard becomes %ANSWER%",
         "QIB answer", keys="yes", expect=qib_sets({"ANSWER": "yes"})),
    Case("psps_intact", "every PSP from the next program up to the shell still starts "
         "with INT 20h, and the parents end at the shell",
         "QIB answer", b"yes\r\n", catch_error=False, after=("PSPCHECK > PSPCHECK.TXT",),
         checks=(psps_intact,), expect=qib_sets({"ANSWER": "yes"})),
    Case("same_blocks_as_host", "the host's qib, on a dump of memory taken inside DOS, "
         "writes the bytes QIB.COM wrote there",
         "QIB answer", b"yes\r\n", catch_error=False, dump=True,
         expect=qib_sets({"ANSWER": "yes"}), skip={"msdos-beta": NO_ROOM}),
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
    Case("nul_device_for_two_names",
         "DOSBox's NUL reads as NUL bytes, DOS's as the end: the second name finds the input ended",
         "QIB y z < NUL", setup=("SET Y=old", "SET Z=old"), expect=unchanged(1)),
    Case("nul_inside_a_line", "a NUL inside a line refuses the run, and X stays as it was",
         "QIB x", b"ab\0cd\r\n", setup=("SET X=old",), expect=unchanged(1, NUL_REFUSED)),
    # DOSBox's console sends an extended key as 00 and its scan code, a pair
    # that QIB drops when it reads the console; a DOS kernel's own line
    # editing takes Left as a backspace, which does nothing at a line's head,
    # F3 as the rest of the last line read, from the cursor's place on, and
    # Del as a skip over one byte of it, which shows nowhere. So F3 and Del
    # come after a line that T takes: the kernel then holds that one.
    *(Case(f"typed_{name}", f"{key} typed {where}: where DOS edits the line {edited!r}, "
           f"elsewhere {plain!r}, QIB dropping the 00 {keys[-1].partition('~')[2][:2]}h it reads",
           "QIB " + ("t x" if len(keys) > 1 else "x"), keys=keys, setup=("SET X=old",),
           expect=lambda bed, keys=keys, edited=edited, plain=plain:
           qib_sets({**({"T": keys[0]} if len(keys) > 1 else {}),
                     "X": edited if bed.edits_lines else plain}))
      for name, key, where, keys, edited, plain in [
          ("left_arrow", "Left", "inside a line", ("ab~4Bcd",), "acd", "abcd"),
          ("left_arrow_first", "Left", "before the line", ("~4Byes",), "yes", "yes"),
          ("f3", "F3", "inside a line after 12345", ("12345", "ab~3Dcd"), "ab345cd", "abcd"),
          ("f3_first", "F3", "before the line after 12345", ("12345", "~3Dyes"), "12345yes", "yes"),
          ("del", "Del", "inside a line after 12345", ("12345", "ab~53cd"), "abcd", "abcd"),
          ("del_first", "Del", "before the line after 12345", ("12345", "~53yes"), "yes", "yes"),
      ]),
    # LONGLINE, in the set-up, types more keys than the BIOS's buffer holds;
    # keys=() has QIB read the console with no KEYS line. From a 128-byte
    # read DOSBox and DOSBox-X dropped the LF after 127 characters and CR,
    # and QIB waited on.
    Case("typed_full_line", "127 characters typed, then Enter: %X% holds them, and QIB "
         "waits for no more", "QIB x", setup=("LONGLINE 127 q > LONG.TXT",), keys=(),
         expect=qib_sets({"X": "q" * 127}),
         skip={"msdos-beta": "a 127-byte value does not fit its 160-byte environment",
               **{bed: "no key LONGLINE types reaches a program there, 5 keys or 127"
                  for bed in ("freedos", FOURDOS)}}),
    # DOSBox 0.74's console hands a typed Ctrl-C to the program as 03h.
    # Elsewhere DOS takes it as a break and ends QIB itself: under ERRFILE,
    # FreeDOS, SvarDOS, EDR-DOS and DOSBox-X then gave status 0, and on
    # MS-DOS 4.00, PC DOS 4.00 and 4DOS the batch file did not finish.
    Case("typed_ctrl_c", "Ctrl-C typed inside a line cancels the run: X stays as it was, "
         "ERRORLEVEL 1 and no message",
         "QIB x", keys="ab!03cd", setup=("SET X=old",), expect=unchanged(1),
         skip=only_on(("dosbox", "mschain"), "its DOS takes a typed Ctrl-C as a break "
                      "and ends QIB itself, which never reads it")),
    nearly_full_case(),
    Case("output_of_a_command", "a command's output, through a file, becomes a value",
         "QIB here < HERE.TXT", setup=("CD > HERE.TXT",),
         # 4DOS shows paths in lower case.
         expect=lambda bed: qib_sets({"HERE": (bed.drive.lower() if bed.name == FOURDOS else bed.drive)
                                      + ":\\"})),
    Case("long_line_split", "a line of 200 bytes: 127 for X, 73 for Y, no LF at the end",
         "QIB x y", b"0123456789" * 20,
         expect=qib_sets({"X": ("0123456789" * 20)[:127], "Y": ("0123456789" * 20)[127:]}),
         skip={**{bed.name: f"200 bytes of values do not fit its {bed.shell_environment}-byte environment"
                  for bed in BEDS if bed.shell_environment < 256},
               "edrdos": "200 bytes of values do not fit beside the 59 bytes of entries it "
               "starts with in 256"}),
    Case("full_line_keeps_its_line_end",
         "the CR LF right after a 127-byte line ends it: the next name gets the next line",
         "QIB x y", b"a" * 127 + b"\r\nb\r\n",
         expect=qib_sets({"X": "a" * 127, "Y": "b"}),
         skip={"msdos-beta": "a 127-byte value does not fit its 160-byte environment"}),
    Case("later_name_finds_nothing", "the input ends at a line end before the third name's turn",
         "QIB x y z", b"a\r\nb\r\n", setup=("SET Z=old",), expect=unchanged(1)),
    Case("empty_name_refused", "an empty name is refused before any input is read",
         'QIB ""', b"yes\r\n",
         expect=unchanged(1, b"qib( 103 ) - Name empty or starting with '='!\r\n")),
    # Where EXEC sizes a program's environment to fit, ERRFILE's copy of a
    # full master is as large, a copy to QIB, but has less room: its count
    # and pathname take more than the master keeps. So QIB runs directly.
    full_block_case("block_filled_to_last_byte",
                    "the entries and what follows them end on the block's last byte",
                    0, qib_sets({"ZZ": "v" * 8}),
                    catch_error=lambda bed: not bed.tight_program_copies),
    full_block_case("block_one_byte_short_of_tail",
                    "the entries fit, but the count's last byte would not (529), or, "
                    "with no count, the empty string that ends them (503)",
                    1, lambda bed: out_of_space(529 if bed.environment_tail > 1 else 503)),
    # Where a pathname follows the count, the entry must be short of more
    # than the pathname, or the pathname alone would not fit (529).
    full_block_case("block_too_small_for_entry",
                    "the last entry does not fit with the empty string and a count, "
                    "or, with no count, with its own NUL",
                    lambda bed: max(2, bed.environment_tail - 1), out_of_space(503)),
    # 240 entries of 126 bytes and 16 new ones of 124 reach the limit of 256
    # entries and leave 270 of 32,768 bytes free. QIB's heap then holds the
    # texts of one block, which its copies share, and 256 nodes for each block.
    dataclasses.replace(
        arena_case("largest_environments_fit",
                   "a full 32 KiB master environment and four copies: 16 new names make 256 entries",
                   32768, numbered_entries(240, 126), 4,
                   {f"n{i:02}": (f"{i:02}-value " * 14)[:120] for i in range(16)}),
        skip={bed: NO_RUN for bed in ("msdos-beta", "freedos", "msdos4", "pcdos4", FOURDOS,
                                      "edrdos", "svardos", FD14)}),
    # MS-DOS 2's secondary COMMAND.COM names at 2Ch the environment its caller
    # made for it and owns, and keeps its own in a block it allocates itself:
    # neither rule finds that, so QIB refuses.
    Case("secondary_shell", "a batch file run by COMMAND /C sees %ANSWER% = yes, and so does "
         "the one that called it",
         "QIB answer", b"yes\r\n", secondary=1,
         expect=lambda bed: SECONDARY_REFUSED if bed.name == "msdos-beta" else qib_sets({"ANSWER": "yes"}),
         afterwards=lambda bed: unchanged(0) if bed.name == "msdos-beta" else qib_sets({"ANSWER": "yes"})),
    # Where COMMAND /C is its own parent (FreeCOM, MS-DOS 4.00) its
    # environment is the master environment there, written first.
    Case("secondary_shell_too_small", "values too long for the environment of COMMAND /C "
         "end with ERRORLEVEL 1 and the message; the master environment, written first, "
         "has them where they fit",
         "QIB a b c", b"".join(bytes([c]) * 127 + b"\r\n" for c in b"abc"), secondary=1,
         expect=lambda bed: SECONDARY_REFUSED if bed.name == "msdos-beta" else out_of_space(503),
         afterwards=lambda bed: unchanged(0) if bed.name == "msdos-beta" or bed.secondary_own_parent
         else qib_sets({name: name.lower() * 127 for name in "ABC"}),
         skip={**{bed: "its COMMAND /C gets a larger environment than the master's"
                  for bed in ("dosbox-x", "dosbox-x-8086", "dosbox-x-286")},
               FOURDOS: "its 4DOS /C gets an environment as large as the master's"}),
    # DOSBox's COMMAND /C names its caller as its parent at every level, and
    # QIB's climb passes both to the first shell; elsewhere each level is
    # its own parent, and the one QIB's climb stops at is the master.
    Case("secondary_shell_two_levels", "COMMAND /C runs a batch file that runs COMMAND /C: "
         "the inner batch file sees %A% = yes, and so do both that called it, once it has ended",
         "QIB a", b"yes\r\n", secondary=2,
         expect=lambda bed: SECONDARY_REFUSED if bed.name == "msdos-beta" else qib_sets({"A": "yes"}),
         afterwards=lambda bed: unchanged(0) if bed.name == "msdos-beta" else qib_sets({"A": "yes"}),
         skip={FOURDOS: "4DOS that does not swap takes 270 KB: a third one does not fit in memory"}),
    # A secondary FreeCOM with a larger environment than the first shell's
    # is the master there; the first shell's, smaller, gets the value too.
    *(Case(f"secondary_shell_e{size}", f"COMMAND /E:{size} /C runs a batch file that sees %A% = yes "
           "and ERRORLEVEL 0, and the one that called it sees A afterwards",
           "QIB a", b"yes\r\n", secondary=1,
           secondary_shell=lambda bed, size=size: f"{bed.comspec} /E:{size}",
           expect=qib_sets({"A": "yes"}), afterwards=qib_sets({"A": "yes"}),
           skip={"msdos-beta": "MS-DOS 2's COMMAND.COM has no /E"})
      for size in (1024, 2048)),
    Case("four_long_lines", "three lines of 127 bytes and one of 40 set four names",
         "QIB a b c d", b"".join(bytes([c]) * n + b"\r\n" for c, n in zip(b"abcd", (127, 127, 127, 40))),
         expect=qib_sets({"A": "a" * 127, "B": "b" * 127, "C": "c" * 127, "D": "d" * 40}),
         skip={bed.name: f"429 bytes of entries do not fit its {bed.shell_environment}-byte environment"
               for bed in BEDS if bed.shell_environment < 512}),
    Case("code_page_437_letters", "letters of code page 437, bytes from 80h up, come through "
         "as they are", "QIB word", b"caf\x82 \x82t\x82 \x84\xe1\xfe\r\n",
         expect=qib_sets({"WORD": "caf\x82 \x82t\x82 \x84\xe1\xfe"})),
    # While a batch file runs, COMMAND.COM keeps its name and place in a
    # block of its own: MS-DOS 4.00 allocates AUTOEXEC.BAT's before the
    # environment, and abandons AUTOEXEC.BAT ("Batch file missing") when
    # that block is overwritten, so that T.BAT never reaches its last line.
    Case("called_batch_file", "a batch file that T.BAT CALLs sees %ANSWER% = yes, and so does "
         "T.BAT, which then runs to its end",
         "QIB answer", b"yes\r\n", called=True,
         expect=qib_sets({"ANSWER": "yes"}), afterwards=qib_sets({"ANSWER": "yes"}),
         skip={"msdos-beta": "MS-DOS 2's batch language has no CALL"}),
    # Once AUTOEXEC.BAT has ended, MS-DOS 4.00 frees its block: a hole
    # before the environment, which ERRFILE's environment fills.
    Case("at_the_prompt", "a batch file typed at the prompt, after T.BAT has ended, "
         "sees %ANSWER% = yes",
         "QIB answer", b"yes\r\n", at_prompt=True, expect=qib_sets({"ANSWER": "yes"})),
    Case("environment_from_config_sys", "SHELL= in CONFIG.SYS with /E:512 gives the shell room "
         "for two 127-byte values, more than the 160 or 256 bytes it has by default",
         "QIB a b", b"a" * 127 + b"\r\n" + b"b" * 127 + b"\r\n",
         config=lambda bed: (f"SHELL={bed.shell} /E:512 /P",),
         expect=qib_sets({"A": "a" * 127, "B": "b" * 127}),
         skip={**{bed.name: "DOSBox boots no CONFIG.SYS from the drive"
                  for bed in BEDS if not bed.config_sys},
               "msdos-beta": "MS-DOS 2's COMMAND.COM has no /E"}),
    Case("environment_e2048_from_config_sys", "SHELL= in CONFIG.SYS with /E:2048 gives the shell "
         "room for eight 127-byte values",
         "QIB a b c d e f g h", b"".join(bytes([c]) * 127 + b"\r\n" for c in b"abcdefgh"),
         config=lambda bed: (f"SHELL={bed.shell} /E:2048 /P",),
         expect=qib_sets({name: name.lower() * 127 for name in "ABCDEFGH"}),
         skip={**{bed.name: "DOSBox boots no CONFIG.SYS from the drive"
                  for bed in BEDS if not bed.config_sys},
               "msdos-beta": "MS-DOS 2's COMMAND.COM has no /E"}),
    # SvarCOM's resident part loads SvarCOM again from COMSPEC's value, at
    # an offset it keeps: ANSWER sorts before COMSPEC and moves that value.
    Case("names_around_comspec", "names that sort before and after COMSPEC are set, and the "
         "shell QIB returns to runs the next program",
         "QIB answer zz", b"42\r\nlast\r\n", after=("ERRFILE AGAIN.TXT ARGS.COM again",),
         checks=(ran_again,), expect=qib_sets({"ANSWER": "42", "ZZ": "last"})),
    # Under COMMAND /C SvarDOS holds two resident parts, each with its
    # environment: the secondary's low, the first shell's at the top.
    Case("same_blocks_as_host_secondary", "under COMMAND /C, the host's qib on a dump of memory "
         "writes the bytes QIB.COM wrote there",
         "QIB answer", b"yes\r\n", catch_error=False, dump=True, secondary=1,
         expect=qib_sets({"ANSWER": "yes"}), afterwards=qib_sets({"ANSWER": "yes"}),
         skip={"msdos-beta": NO_ROOM}),
    # PKG puts BIN\QIB.COM in %DOSDIR%, which SvarCOM does not set, nor a
    # PATH that finds PKG.
    Case("installed_by_pkg", "PKG INSTALL QIB.ZIP, then QIB run from where PKG put it, "
         "A:\\SVARDOS\\QIB.COM, with none left in A:\\",
         "A:\\SVARDOS\\QIB answer < IN.TXT", b"yes\r\n", package=True, catch_error=False,
         setup=("SET DOSDIR=A:\\SVARDOS", "A:\\SVARDOS\\PKG INSTALL QIB.ZIP > PKG.TXT",
                "DEL QIB.COM"),
         checks=(package_installed,), expect=qib_sets({"ANSWER": "yes"}),
         skip=only_on(("svardos",), "SvarDOS's PKG installs it")),
    # FreeCOM's LH links upper memory into the chain while QIB runs, and
    # puts QIB there when there is some.
    Case("load_high", "LH QIB: QIB loaded into upper memory, where there is some, sets %ANSWER%",
         "LH QIB answer < IN.TXT", b"yes\r\n", catch_error=False, expect=qib_sets({"ANSWER": "yes"}),
         skip=only_on((FD14,), "kept to FreeDOS 1.4, whose layouts give LH upper memory or none")),
    *(fdinst_case(sources) for sources in (0, 1)),
    Case("harness_entry_shows_in_shell",
         "an entry MSCHAIN appends to the block QIB takes shows in SET and %PROBE%",
         "MSCHAIN PROBE=here", catch_error=False,
         expect=Expect(0, None, lambda before: before + [b"PROBE=here"], {"PROBE": "here"}),
         skip={bed.name: "MSCHAIN's chain is the mschain bed's alone"
               for bed in BEDS if not bed.mschain}),
    # FreeCOM run by 4DOS is its own parent, with its environment at the top
    # of memory: the master there; 4DOS's waits for it. FreeCOM's COMSPEC
    # names itself; once it has ended, 4DOS's names 4DOS again.
    Case("secondary_command_com", "a batch file that FreeCOM's COMMAND /C runs from 4DOS sees "
         "%ANSWER% = yes, and so does the one that called it",
         "QIB answer", b"yes\r\n", secondary=1, secondary_shell="A:\\COMMAND.COM",
         expect=qib_sets({"ANSWER": "yes", "COMSPEC": "A:\\COMMAND.COM"}),
         afterwards=qib_sets({"ANSWER": "yes"}),
         skip=only_on((FOURDOS,), "its COMSPEC is COMMAND.COM: secondary_shell runs it")),
    # While a .BTM runs, 4DOS keeps its text in a block after the environment.
    Case("called_btm", "a .BTM file that T.BAT CALLs sees %ANSWER% = yes, and so does T.BAT",
         "QIB answer", b"yes\r\n", called=True, extension="BTM",
         expect=qib_sets({"ANSWER": "yes"}), afterwards=qib_sets({"ANSWER": "yes"}),
         skip=only_on((FOURDOS,), "only 4DOS runs .BTM files")),
    # A menu, or any program that is no shell, waits for QIB with a copy of
    # the environment that DOS may have sized to fit: a value that does not
    # fit there is no failure, since no batch file reads that block.
    *(Case(f"run_by_menu_{name}", f"MENU.COM runs QIB with a {len(value)}-byte value: the batch "
           "file sees %A%, ERRORLEVEL 0 and no message",
           "ERRFILE ERR.TXT MENU.COM QIB.COM a < IN.TXT", value.encode() + b"\r\n",
           setup=("SET A=old",), expect=qib_sets({"A": value}))
      for name, value in (("short_value", "yes"), ("long_value", "0123456789" * 10))),
    # 4DOS's SETLOCAL saves the environment in a block of its own after the
    # master, with its first entry and capacity; ENDLOCAL puts it back.
    Case("setlocal_endlocal", "QIB sets NAME between SETLOCAL and ENDLOCAL: the batch file "
         "sees the new value there, and the old one after ENDLOCAL",
         "QIB name", b"new\r\n", setup=("SET NAME=old", "SETLOCAL"),
         after=("ENDLOCAL", "SET > ENDLOCAL.TXT", "ECHO NAME [%NAME%] > ENDVAL.TXT"),
         checks=(restored_by_endlocal,), expect=qib_sets({"NAME": "new"}),
         skip=only_on((FOURDOS,), "SETLOCAL and ENDLOCAL are 4DOS's")),
    # LOWMEM leaves K KiB free right below a guard block; DOS puts QIB's
    # environment and PSP there. In 4 KiB DOS cannot load it at all.
    *(Case(f"low_memory_{kib}k", f"QIB run with only {kib} KiB free below a guard block: "
           f"{what}", f"ERRFILE ERR.TXT LOWMEM.COM {kib} QIB.COM a < IN.TXT > LOW.TXT",
           b"yes\r\n", setup=("SET A=old",), expect=expect, checks=(check,))
      for kib, what, expect, check in [
          (4, "DOS cannot load it", unchanged(None, None), lowmem_said(b"the program could not be run")),
          *((kib, "too little for the program and its stack: 105, nothing written, the guard whole",
             unchanged(None, None), out_of_memory_in(kib)) for kib in range(5, 11)),
          *((kib, "the value is set, and the guard stays whole", qib_sets({"A": "yes"}),
             lowmem_said(b"guard whole")) for kib in (16, 32)),
      ]),
]


@dataclasses.dataclass
class Layout:
    """Where 4DOS keeps its environment, as its SHELL= line asks."""
    name: str
    what: str
    shell_options: str
    lines: tuple = ()         # CONFIG.SYS's lines before SHELL=
    disk_files: tuple = ()
    dumps: bool = True        # MEMDUMP's dump of conventional memory holds the environment
    skip: Skips = dataclasses.field(default_factory=dict)  # case name: why not in this layout


# The disk's own CONFIG.SYS gives the layout of the table's cases: the
# environment right after 4DOS's PSP block, all of 4DOS resident.
FD4DOS_CONFIG = ("SWITCHES=/N", "DOS=HIGH", "FILES=20", "BUFFERS=20")
LAYOUTS = [
    Layout("swapped", "4DOS swapped to disk, its environment after its resident part",
           "//Swapping=A:\\", FD4DOS_CONFIG,
           skip={"secondary_shell_two_levels": "swapped to disk, 4DOS hangs as a second 4DOS /C "
                 "returns to the first, with no QIB run as well"}),
    Layout("umb", "4DOS swapped to XMS, its environment in upper memory, out of the chain",
           "//UMBEnvironment=Yes", ("SWITCHES=/N", "DEVICE=A:\\JEMMEX.EXE", "DOS=HIGH,UMB",
                                    "FILES=20", "BUFFERS=20"),
           disk_files=("JEMMEX.EXE",), dumps=False),
]
# The cases that run in every layout.
LAYOUT_CASES = ("typical_run", "typed_line", "carriage_returns_and_end_mark",
                "block_too_small_for_entry", "secondary_shell", "secondary_shell_two_levels",
                "secondary_command_com", "called_btm", "same_blocks_as_host", "run_by_menu_long_value",
                "setlocal_endlocal")


def in_layout(case, layout):
    """The case on 4DOS in the layout."""
    skip = only_on((FOURDOS,), "4DOS's layouts are its bed's alone")
    if case.dump and not layout.dumps:
        skip[FOURDOS] = "MEMDUMP dumps conventional memory, and the environment is not there"
    if case.name in layout.skip:
        skip[FOURDOS] = layout.skip[case.name]
    return dataclasses.replace(
        case, name=f"{layout.name}_{case.name}", what=f"{layout.what}: {case.what}",
        config=(*layout.lines, f"SHELL=A:\\4DOS.COM A:\\ /P {layout.shell_options}"),
        disk_files=layout.disk_files, skip=skip)


CASES += [in_layout(case, layout) for layout in LAYOUTS for case in CASES if case.name in LAYOUT_CASES]

# FreeDOS 1.4's bed boots FD14.IMG: no memory manager, all low. Its other
# layouts boot FD14UMB.IMG, with JemmEx: as the disk holds it, with upper
# memory, and with the kernel high alone.
FD14_UMB_DISK = "fd14umb_image"
FD14_LAYOUTS = [
    ("high", "DOS=HIGH alone with JemmEx: FreeCOM swaps to XMS, its environment stays at the "
     "top of conventional memory",
     ("DOS=HIGH", "DEVICE=A:\\JEMMEX.EXE NOEMS X=TEST I=TEST NOVME NOINVLPG", "FILES=40",
      "BUFFERS=20", "LASTDRIVE=Z", "SHELL=A:\\COMMAND.COM A:\\ /E:1024 /P")),
    ("upper", "DOS=HIGH, DOS=UMB and DOSDATA=UMB with JemmEx: FreeCOM's environment at the top "
     "of upper memory, out of the chain", ()),
]
FD14_LAYOUT_CASES = ("typical_run", "typed_line", "psps_intact", "same_blocks_as_host",
                     "words_split_on_blanks_and_quotes", "long_line_split",
                     "block_too_small_for_entry", "secondary_shell", "secondary_shell_too_small",
                     "secondary_shell_two_levels", "secondary_shell_e2048", "called_batch_file",
                     "at_the_prompt", "load_high", "run_by_menu_long_value")


def in_fd14_layout(case, name, what, config):
    """The case on FreeDOS 1.4 in the layout that config gives FD14UMB.IMG
    (its own CONFIG.SYS when empty)."""
    skip = only_on((FD14,), "FreeDOS 1.4's layouts are its bed's alone")
    if FD14 in case.skip:
        skip[FD14] = case.skip[FD14]
    return dataclasses.replace(case, name=f"{name}_{case.name}", what=f"{what}: {case.what}",
                               config=config, boot_disk=FD14_UMB_DISK, skip=skip)


CASES += [in_fd14_layout(case, *layout) for layout in FD14_LAYOUTS for case in CASES
          if case.name in FD14_LAYOUT_CASES]


def simple_name(name):
    return re.fullmatch(r"[A-Z0-9_]+", name) is not None


def runs_program(case):
    """The program the case's line runs, when it is one of those built here."""
    program = case.command.split(" ", 1)[0]
    return program if program in ("QIB", "ARGS") else None


def echo_line(name, value, file):
    """The line value_lines writes for name, once %name% is expanded."""
    return f"ECHO {name} [{value}] >> {file}"


def shown_values(values, bed, file):
    """The names of values whose %NAME% the batch file records into file.
    MS-DOS 2 does not expand the name of a variable that is not set, and
    COMMAND.COM of MS-DOS 4.00 cuts (or hangs on) a line that expands past
    its batch line: the environment that SET shows holds those values."""
    return {name: value for name, value in values.items()
            if simple_name(name) and (value or bed.expands_unset)
            and (bed.batch_line is None or len(echo_line(name, value, file)) <= bed.batch_line)}


def qib_line(case):
    """The batch line that runs the case's command, through the helpers."""
    command = case.command
    program = runs_program(case)
    # ARGS gets its tail as it stands: an open quote would take in the redirections.
    if program == "QIB" and "<" not in command and case.keys is None:
        command += " < IN.TXT"
    if program and case.catch_error and not case.secondary:
        command = f"ERRFILE ERR.TXT {program}.COM{command[len(program):]}"
        if case.arena:
            command = f"ENVCHAIN ENV.BIN {case.arena.copies} OLD.BIN NEW.BIN " \
                      f"ERRFILE.COM{command[len('ERRFILE'):]}"
        if program == "QIB":
            command += " > MEM.TXT"
    elif program and case.arena:
        command = f"ENVCHAIN ENV.BIN {case.arena.copies} OLD.BIN NEW.BIN {program}.COM" \
                  f"{command[len(program):]}"
    tail = re.split(r" [<>]", command, maxsplit=1)[0].partition(" ")[2]
    if len(tail) + 1 > MAX_TAIL:
        raise ValueError(f"{case.name}: a command tail of {len(tail) + 1} bytes is cut by DOS")
    return command


def status_lines(*commands):
    """The commands, then the last one's ERRORLEVEL into STATUS.TXT, by a
    GOTO and an ECHO after its label: MS-DOS 2 redirects a whole IF line."""
    return [*commands,
            "IF ERRORLEVEL 2 GOTO status2",
            "IF ERRORLEVEL 1 GOTO status1",
            "ECHO 0 > STATUS.TXT",
            "GOTO recorded",
            ":status1",
            "ECHO 1 > STATUS.TXT",
            "GOTO recorded",
            ":status2",
            "ECHO 2 or more > STATUS.TXT",
            ":recorded"]


def value_lines(values, file):
    return [f"ECHO {name} [%{name}%] >> {file}" for name in values]


def dump_option(bed):
    return " /U" if bed.dump_upper else ""


def test_lines(case, bed, environment_file):
    """The lines that run the case's command, with KEYS, MEMDUMP and TICKS
    where the case asks for them, then record ERRORLEVEL, the environment
    (into environment_file) and %NAME%, then the case's own lines after."""
    lines = []
    typed = (case.keys,) if isinstance(case.keys, str) else case.keys or ()
    for n, keys in enumerate(typed):
        lines += [f"KEYS {keys} {'>>' if n else '>'} KEYS.TXT", "IF ERRORLEVEL 1 GOTO end"]
    if case.dump:
        lines += [f"MEMDUMP {bed.dump_drive}DUMP1.BIN{dump_option(bed)} > DUMP1.TXT",
                  "IF ERRORLEVEL 1 GOTO end"]
    if case.timed:
        # TICKS leaves ERRORLEVEL 0: a timed run is judged by what QIB wrote.
        lines += ["TICKS > TICKS1.TXT", *status_lines(qib_line(case), "TICKS > TICKS2.TXT")]
    else:
        lines += status_lines(qib_line(case))
    if case.dump:
        lines.append(f"MEMDUMP {bed.dump_drive}DUMP2.BIN{dump_option(bed)} > DUMP2.TXT")
    lines.append(f"SET > {environment_file}")
    lines += value_lines(shown_values(case.expect.values, bed, "VALUES.TXT"), "VALUES.TXT")
    return [*lines, *case.after]


def middle_files(level):
    """Where the batch file that level of secondary shells runs, between
    T.BAT and the line's, records the environment and %NAME%."""
    return f"MIDDLE{level}.TXT", f"MIDVAL{level}.TXT"


def recording_lines(case, bed, environment_file, values_file):
    """What a batch file that ran the line's records once that has ended."""
    return [f"SET > {environment_file}",
            *value_lines(shown_values(case.afterwards.values, bed, values_file), values_file)]


def batch_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def batch_files(case, bed):
    """{name: bytes} of T.BAT, which the bed runs (as AUTOEXEC.BAT on a
    Bochs bed), and of the batch file that runs the case's line, when it is
    another."""
    lines = [bed.echo_off]
    if bed.mschain:
        lines += ["MSCHAIN > CHAIN.TXT", "IF ERRORLEVEL 1 GOTO end"]
    lines += [*case.setup, "SET > BEFORE.TXT"]
    inner = case.inner_batch_files
    files = {}
    if not inner:
        lines += test_lines(case, bed, "AFTER.TXT")
    elif case.at_prompt:
        # T.BAT ends before the shell reads what KEYS typed.
        lines += [f"KEYS {PROMPT_BATCH[:-4]} > PROMPT.TXT", "IF NOT ERRORLEVEL 1 GOTO prompt"]
        files[inner[0]] = batch_text([bed.echo_off, *test_lines(case, bed, "AFTER.TXT"), ":end",
                                      bed.ends_prompt_run()])
    else:
        # ERRFILE catches standard error for the shell and what it runs.
        # FreeCOM loses what S.BAT redirects when its own output is redirected.
        shell = f"{case.secondary_shell or bed.comspec} /C"
        run = f"ERRFILE ERR.TXT {shell}" if case.secondary else "CALL"
        lines += [f"{run} {inner[0]}", *recording_lines(case, bed, "AFTER.TXT", "OUTER.TXT")]
        # A batch file between T.BAT and the line's runs the next one the same way.
        for level, (name, runs) in enumerate(zip(inner, inner[1:]), 1):
            files[name] = batch_text([bed.echo_off, f"{shell} {runs}",
                                      *recording_lines(case, bed, *middle_files(level)), ":end"])
        files[inner[-1]] = batch_text([bed.echo_off, *test_lines(case, bed, "INNER.TXT"), ":end"])
    lines.append(":end")
    if bed.last_line:
        lines.append(bed.last_line)
    if case.at_prompt:
        lines.append(":prompt")
    files["T.BAT"] = batch_text(lines)
    return files


def read(drive, name):
    """A file the batch wrote, or None; DOSBox may choose the name's case."""
    for entry in os.listdir(drive):
        if entry.upper() == name:
            with open(os.path.join(drive, entry), "rb") as f:
                return f.read()
    return None


def environment_lines(text):
    return [line for line in text.split(b"\r\n") if line]


def recorded_environment(drive, name, bed):
    """The entries SET recorded into the file, but the one the shell
    rewrites before every program it runs."""
    rewritten = bed.command_line_entry and f"{bed.command_line_entry}=".encode()
    return [entry for entry in environment_lines(read(drive, name) or b"")
            if not (rewritten and entry.startswith(rewritten))]


def chain_blocks(dump):
    """(offset of the data, bytes) of every block in a dump of a chain that
    starts with its first control block."""
    blocks, at = [], 0
    while at + 16 <= len(dump):
        signature, _, paragraphs = struct.unpack_from("<BHH", dump, at)
        blocks.append((at + 16, paragraphs * 16))
        if signature == ord("Z"):
            break
        at += 16 + paragraphs * 16
    return blocks


def arena_faults(case, drive):
    """Every environment of ENVCHAIN's chain rewritten, every other byte as it was."""
    before, after = read(drive, "OLD.BIN"), read(drive, "NEW.BIN")
    if before is None or after is None:
        return ["ENVCHAIN wrote no dump of its chain"]
    block = case.arena.block
    environments = [at for at, size in chain_blocks(before)
                    if size == len(block) and before[at:at + size] == block]
    if len(environments) != case.arena.copies + 1:
        return [f"ENVCHAIN's chain holds {len(environments)} environments, "
                f"not {case.arena.copies + 1}"]
    expected = bytearray(before)
    new_block = rewritten_block(block, case.expect.environment)
    for at in environments:
        expected[at:at + len(block)] = new_block
    if after == expected:
        return []
    if len(after) != len(expected):
        return [f"the chain's dump after the run has {len(after)} bytes, not {len(expected)}"]
    first = next(i for i in range(len(after)) if after[i] != expected[i])
    where = next((f"{'the master environment' if n == 0 else f'copy {n}'}, byte {first - at}"
                  for n, at in enumerate(environments) if at <= first < at + len(block)),
                 f"byte {first} of the chain, outside the environments")
    return [f"{where}: {bytes(after[first:first + 24])!r}, expected "
            f"{bytes(expected[first:first + 24])!r}"]


def chain_of(image, lol):
    """(start, end) of the data of every block in the image's chain, from
    the first control block, which the word before the list of lists names."""
    segment, offset = (int(part, 16) for part in lol.split(":"))
    at = struct.unpack_from("<H", image, segment * 16 + offset - 2)[0] * 16
    blocks = []
    while at + 16 <= len(image):
        signature, _, size = struct.unpack_from("<BHH", image, at)
        if signature not in b"MZ":
            break
        blocks.append((at + 16, at + 16 + size * 16))
        if signature == ord("Z"):
            break
        at += 16 + size * 16
    return blocks


def enclosing_block(image, chain, at):
    """(start, end) of the data of the block that holds byte at: one of the
    chain's, else (DOSBox keeps its first shell's blocks before the chain)
    the one whose control block is the nearest before it that reaches past
    it, else at's paragraph."""
    for start, end in chain:
        if start <= at < end:
            return start, end
    for paragraph in range(at // 16 - 1, max(-1, at // 16 - 0x1001), -1):
        signature, _, size = struct.unpack_from("<BHH", image, paragraph * 16)
        start = paragraph * 16 + 16
        if signature in b"MZ" and start + size * 16 > at:
            return start, start + size * 16
    return at & ~15, (at & ~15) + 16


def dumped_at(said):
    """(PSP, list of lists) from MEMDUMP's line, or None."""
    match = re.search(rb"psp ([0-9A-F]{4}) lol ([0-9A-F]{4}:[0-9A-F]{4})", said or b"")
    return match and (match.group(1).decode(), match.group(2).decode())


def host_qib(image, psp, lol, stdin, qib):
    """The image as the host's qib leaves it, or a fault."""
    with tempfile.TemporaryDirectory(prefix="qib-dump-") as folder:
        arena = os.path.join(folder, "MEMORY.BIN")
        with open(arena, "wb") as f:
            f.write(image)
        env = dict(os.environ, QIB_ARENA=arena, QIB_PSP=psp, QIB_LOL=lol)
        done = subprocess.run([qib, "answer"], input=stdin, env=env, capture_output=True, check=False)
        if done.returncode != 0:
            return None, f"the host's qib ended with {done.returncode}: {done.stderr!r}"
        with open(arena, "rb") as f:
            return f.read(), None


def dump_faults(case, bed, drive, qib):
    """The blocks the host's qib edits in the dump from before QIB.COM ran
    hold, in the dump from after it, the bytes the host wrote: from the first
    byte it changed in each block to the last. Where the shell rewrites an
    entry before each program, it did so for each MEMDUMP, to a text as long
    (DUMP1 and DUMP2): that text is not compared."""
    before, after = read(drive, "DUMP1.BIN"), read(drive, "DUMP2.BIN")
    if before is None or after is None:
        return ["MEMDUMP wrote no dump"]
    said = read(drive, "DUMP1.TXT")
    if dumped_at(said) is None:
        return [f"MEMDUMP said {said!r}"]
    psp, lol = dumped_at(said)
    edited, fault = host_qib(before, psp, lol, case.stdin, qib)
    if fault:
        return [fault]
    chain = chain_of(before, lol)
    changed = {}
    for at in (i for i in range(min(len(before), len(edited))) if before[i] != edited[i]):
        block = enclosing_block(before, chain, at)
        first, last = changed.get(block, (at, at))
        changed[block] = (min(first, at), max(last, at))
    if not changed:
        return ["the host's qib changed nothing in the dump"]
    def compared(data):
        if bed.command_line_entry is None:
            return data
        entry = bed.command_line_entry.encode()
        return re.sub(entry + rb"=[^\0]*", entry + b"=", data)

    faults = []
    for (start, _), (first, last) in sorted(changed.items()):
        if compared(after[first:last + 1]) != compared(edited[first:last + 1]):
            faults.append(f"block {start // 16:04X}, bytes {first - start} to {last - start}: "
                          f"QIB.COM left {after[first:last + 1]!r}, the host's qib "
                          f"{edited[first:last + 1]!r}")
    return faults


def value_faults(values, seen, what):
    faults = []
    for name, value in values.items():
        line = f"{name} [{value}]".encode("latin-1")
        # MS-DOS 2's ECHO keeps the blank before a redirection.
        if line not in (s.rstrip(b" ") for s in environment_lines(seen)):
            faults.append(f"{what}%{name}% did not expand to {value!r}: {seen!r}")
    return faults


def as_set_shows(entries, bed):
    """The entries as the bed's SET lists them, once the shell has run a
    program after they were written."""
    if bed.comspec_last:
        entries = ([e for e in entries if not e.startswith(b"COMSPEC=")]
                   + [e for e in entries if e.startswith(b"COMSPEC=")])
    return [entry[:bed.set_line] for entry in entries] if bed.set_line else entries


def afterwards_faults(case, bed, drive, before):
    """What the calling batch files see once the one they ran has ended:
    T.BAT, and every batch file between it and the line's."""
    expect = case.afterwards
    expected = as_set_shows(expect.environment(before), bed)
    faults = []
    callers = [("afterwards, ", "AFTER.TXT", "OUTER.TXT")]
    callers += [(f"in {name} afterwards, ", *middle_files(level))
                for level, name in enumerate(case.inner_batch_files[:-1], 1)]
    for what, environment_file, values_file in callers:
        seen = recorded_environment(drive, environment_file, bed)
        if seen != expected:
            faults.append(f"{what}the environment {seen!r}, expected {expected!r}")
        values = shown_values(expect.values, bed, values_file)
        faults += value_faults(values, read(drive, values_file) or b"", what)
    return faults


def check(case, bed, drive, memory_layout, qib):
    """The differences from what the case expects, and the memory measured."""
    faults = []
    expect = case.expect
    status = read(drive, "STATUS.TXT")
    if status is None:
        said = b" ".join((read(drive, name) or b"").strip()
                         for name in ("CHAIN.TXT", "PROMPT.TXT", "KEYS.TXT", "DUMP1.TXT"))
        return [f"the batch file did not finish; the helpers said: "
                f"{said.decode('latin-1').strip() or 'nothing'}"], None
    status = status.decode("latin-1").strip()
    if expect.status is not None and status != str(expect.status):
        output = (read(drive, "MEM.TXT") or b"").decode("latin-1").strip()
        faults.append(f"ERRORLEVEL {status}, expected {expect.status}"
                      + (f"; standard output: {output}" if output else ""))
    if case.catch_error and expect.error is not None:
        error = read(drive, "ERR.TXT")
        if error != expect.error:
            faults.append(f"standard error {error!r}, expected {expect.error!r}")
    before = recorded_environment(drive, "BEFORE.TXT", bed)
    if case.afterwards is not None:
        faults += afterwards_faults(case, bed, drive, before)
        after = recorded_environment(drive, "INNER.TXT", bed)
    else:
        after = recorded_environment(drive, "AFTER.TXT", bed)
    # On ENVCHAIN's chain the shell's environment is out of QIB's reach.
    shell = (lambda entries: entries) if case.arena else expect.environment
    expected = None if shell is None else as_set_shows(shell(before), bed)
    if expected is not None and after != expected:
        faults.append(f"environment {after!r}, expected {expected!r} from {before!r}")
    if case.arena:
        faults += arena_faults(case, drive)
    if case.dump:
        faults += dump_faults(case, bed, drive, qib)
    for extra in case.checks:
        faults += extra(drive)
    if case.entries_before is not None:
        used = sum(len(entry) + 1 for entry in before)
        if used != case.entries_before:
            faults.append(f"the set-up left {used} bytes of entries, not {case.entries_before}")
    faults += value_faults(shown_values(expect.values, bed, "VALUES.TXT"),
                           read(drive, "VALUES.TXT") or b"", "")
    memory = None
    if case.catch_error and runs_program(case) == "QIB" and not case.secondary:
        memory = measure(read(drive, "MEM.TXT"), memory_layout)
        if memory is None:
            faults.append("ERRFILE measured no memory")
        else:
            faults += memory.faults()
    return faults, memory


@dataclasses.dataclass
class Memory:
    """QIB's use of its 64 KiB segment, as offsets in it."""
    program_end: int  # where the variables end and the heap begins
    heap_top: int     # where the memory that the heap never wrote begins
    stack_low: int    # the lowest byte the stack wrote

    @property
    def heap_bytes(self):
        return max(0, self.heap_top - self.program_end)

    @property
    def stack_bytes(self):
        return 0x10000 - self.stack_low

    def faults(self):
        """The heap must stay below the stack's reserve, the stack within it."""
        reserve = 0x10000 - STACK_RESERVE
        faults = []
        if self.heap_top > reserve:
            faults.append(f"the heap reached {self.heap_top:04X}h, into the stack's reserve at {reserve:04X}h")
        if self.stack_low < reserve:
            faults.append(f"the stack took {self.stack_bytes} bytes, more than the {STACK_RESERVE} kept for it")
        return faults


def measure(text, program_end):
    """The memory that ERRFILE's "memory HHHH SSSS" line gives."""
    match = re.search(rb"memory ([0-9A-F]{4}) ([0-9A-F]{4})", text or b"")
    if match is None:
        return None
    heap_top, stack_low = (int(g, 16) for g in match.groups())
    return Memory(program_end, heap_top, stack_low)


def program_end(map_file):
    """Where QIB.COM's variables end, from the linker's map."""
    with open(map_file) as f:
        match = re.search(r"^[0-9a-f]{4}:([0-9a-f]{4})[*+]?\s+bss_end$", f.read(), re.M)
    return int(match.group(1), 16)


HELPERS = ("MSCHAIN.COM", "ERRFILE.COM", "ENVCHAIN.COM", "ARGS.COM", "KEYS.COM",
           "PSPCHECK.COM", "MEMDUMP.COM", "POWEROFF.COM", "TICKS.COM", "LOWMEM.COM",
           "LONGLINE.COM", "MENU.COM")

# The BIOS timer's rate: 1193182 / 65536 ticks a second.
TICKS_PER_SECOND = 18.2065


def timed_ticks(drive):
    """The BIOS ticks, with their fraction from the timer's counter, between
    the TICKS runs before and after QIB; None when they said nothing."""
    said = [re.search(rb"ticks ([0-9A-F]{8}) ([0-9A-F]{4})", read(drive, name) or b"")
            for name in ("TICKS1.TXT", "TICKS2.TXT")]
    if None in said:
        return None
    # The counter counts down from 65536 (read as 0) to 1 through each tick.
    first, second = (int(m.group(1), 16) + (0x10000 - (int(m.group(2), 16) or 0x10000)) / 0x10000
                     for m in said)
    return second - first


def make_drive(folder, case, bed, args):
    """The drive's files: the programs, the case's input, the batch files
    and the case's CONFIG.SYS."""
    drive = os.path.join(folder, "c")
    os.mkdir(drive)
    shutil.copy(args.qib, os.path.join(drive, "QIB.COM"))
    for helper in HELPERS:
        shutil.copy(os.path.join(args.helpers, helper), os.path.join(drive, helper))
    with open(os.path.join(drive, "IN.TXT"), "wb") as f:
        f.write(case.stdin)
    if case.arena:
        with open(os.path.join(drive, "ENV.BIN"), "wb") as f:
            f.write(case.arena.block)
    for name in case.disk_files:
        shutil.copy(beside_disk(bed, args.options, name), os.path.join(drive, name))
    if case.package:
        shutil.copy(args.package, os.path.join(drive, "QIB.ZIP"))
    if case.files_from_disk:
        for name, data in case.files_from_disk(boot_disk(bed, case, args.options)).items():
            with open(os.path.join(drive, name), "wb") as f:
                f.write(data)
    files = batch_files(case, bed)
    if case.config:
        files["CONFIG.SYS"] = batch_text(case.config)
    for name, text in files.items():
        with open(os.path.join(drive, name), "wb") as f:
            f.write(text)
    return drive


def boot_disk(bed, case, options):
    """The disk the case boots on the bed."""
    return getattr(options, case.boot_disk or bed.disk)


def beside_disk(bed, options, name):
    """The file name in the folder of the bed's boot disk."""
    return os.path.join(os.path.dirname(getattr(options, bed.disk)), name)


def run_case(bed, case, args, end):
    """Runs case (as it is on bed) once; the faults and the memory measured."""
    folder = tempfile.mkdtemp(prefix=f"qib-{bed.name}-{case.name}-")
    try:
        drive = make_drive(folder, case, bed, args)
        # The bed boots the disk that its own Options field names.
        options = args.options
        if case.boot_disk:
            options = dataclasses.replace(options, **{bed.disk: boot_disk(bed, case, options)})
        problem = bed.run(folder, options)
        if problem:
            return [problem], None
        return check(case, bed, drive, end, args.host_qib)
    finally:
        if args.keep:
            print(f"{bed.name}.{case.name}: kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def all_tests():
    """(bed, case as on that bed) of every case that runs on a bed, and
    (bed, case, why) of every one that does not."""
    runs, skips = [], []
    for bed in BEDS:
        for case in CASES:
            on_bed = case.on(bed)
            if isinstance(on_bed, str):
                skips.append((bed, case, on_bed))
            else:
                runs.append((bed, on_bed))
    return runs, skips


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the BED.CASE names")
    parser.add_argument("--qib", help="QIB.COM")
    parser.add_argument("--map", help="the linker's map of QIB.COM")
    parser.add_argument("--helpers", help="folder of " + ", ".join(HELPERS))
    parser.add_argument("--host-qib", help="the host's qib, run on memory dumps")
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--node", default="node")
    parser.add_argument("--emulators", default="", help="the npm package emulators' folder")
    parser.add_argument("--msdos-image", default="", help="the MS-DOS beta's boot disk")
    parser.add_argument("--freedos-image", default="", help="FreeDOS's boot disk")
    parser.add_argument("--msdos4-image", default="", help="MS-DOS 4.00's boot disk")
    parser.add_argument("--pcdos4-image", default="", help="PC DOS 4.00's boot disk")
    parser.add_argument("--fd4dos-image", default="",
                        help="FreeDOS's boot disk with 4DOS, and JEMMEX.EXE beside it")
    parser.add_argument("--edrdos-image", default="", help="Enhanced DR-DOS's boot disk")
    parser.add_argument("--svardos-image", default="", help="SvarDOS's boot disk")
    parser.add_argument("--fd14-image", default="", help="FreeDOS 1.4's boot disk")
    parser.add_argument("--fd14umb-image", default="",
                        help="FreeDOS 1.4's boot disk with JemmEx and upper memory")
    parser.add_argument("--package", default="", help="the build's QIB.ZIP")
    parser.add_argument("--bochs", default="bochs")
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("--keep", action="store_true", help="keep each case's folder")
    parser.add_argument("tests", nargs="*", metavar="BED.CASE")
    args = parser.parse_args()
    args.options = Options(**{field.name: getattr(args, field.name)
                              for field in dataclasses.fields(Options)})
    if not args.list and not (args.qib and args.map and args.helpers and args.host_qib):
        parser.error("--qib, --map, --helpers and --host-qib are needed")
    return parser, args


def choose(parser, args, runs):
    """The tests asked for, and those left out because their bed is missing."""
    known = {f"{bed.name}.{case.name}": (bed, case) for bed, case in runs}
    unknown = [name for name in args.tests if name not in known]
    if unknown:
        parser.error(f"no such test: {', '.join(unknown)}")
    chosen = [known[name] for name in args.tests] or runs
    missing = {bed.name: bed.missing(args.options) for bed in BEDS}
    for name, why in missing.items():
        if why and any(bed.name == name for bed, _ in chosen):
            print(f"skipped: the {name} bed cannot run here: {why}")
    runnable = []
    for bed, case in chosen:
        if missing[bed.name]:
            continue
        absent = [name for name in case.disk_files
                  if not os.path.isfile(beside_disk(bed, args.options, name))]
        if absent:
            print(f"skipped: {bed.name}.{case.name} needs {', '.join(absent)} beside "
                  f"{getattr(args.options, bed.disk)}")
            continue
        if case.boot_disk and not os.path.isfile(boot_disk(bed, case, args.options)):
            print(f"skipped: {bed.name}.{case.name} boots "
                  f"{boot_disk(bed, case, args.options) or 'a disk not given'}, which is not there")
            continue
        if case.package and not os.path.isfile(args.package):
            print(f"skipped: {bed.name}.{case.name} needs the build's QIB.ZIP "
                  f"({args.package or 'no --package given'})")
            continue
        runnable.append((bed, case))
    return runnable


def main():
    parser, args = parse_arguments()
    runs, skips = all_tests()
    if args.list:
        print(";".join(f"{bed.name}.{case.name}" for bed, case in runs))
        return 0
    if not args.tests:
        for bed, case, why in skips:
            print(f"skip {bed.name}.{case.name}: {why}")
    chosen = choose(parser, args, runs)
    if not chosen:
        return SKIPPED
    end = program_end(args.map)
    failed = 0
    heap = stack = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda test: (*test, *run_case(*test, args, end)), chosen)
        for bed, case, faults, memory in results:
            measured = f" (heap {memory.heap_bytes} bytes, stack {memory.stack_bytes} bytes)" if memory else ""
            print(f"{'FAIL' if faults else 'ok  '} {bed.name}.{case.name}: {case.what}{measured}")
            for fault in faults:
                print(f"     {fault}")
            failed += bool(faults)
            if memory:
                heap, stack = max(heap, memory.heap_bytes), max(stack, memory.stack_bytes)
    if len(chosen) > 1 and stack:
        print(f"largest heap {heap} bytes, deepest stack {stack} bytes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
