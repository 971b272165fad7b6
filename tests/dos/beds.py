"""The machines the DOS tests run on, and how each is started.

Every run starts from a folder holding the drive's files (the batch file
T.BAT among them); when it returns, the files DOS wrote are in that folder.
A run returns None, or one line that says why it did not finish.
"""

import dataclasses
import os
import shutil
import subprocess
from typing import Callable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))

SECONDS = 60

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

# DOSBox-X runs the batch file from its [autoexec], then leaves the marker
# that tells dosbox_x.js the run is over.
DOSBOX_X_AUTOEXEC = """\
[autoexec]
mount c .
c:
call T.BAT
echo done > DONE.TXT
"""

# The batch file that T.BAT has the shell run at its prompt, when there is
# one; on DOSBox-X it leaves a marker of its own, after the [autoexec]'s.
PROMPT_BATCH = "P.BAT"
DOSBOX_X_PROMPT_MARKER = "END.TXT"


BOCHS_CONF = """\
megs: {megs}
romimage: file=/usr/share/bochs/{bios}
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
floppya: {floppy}={{disk}}, status=inserted
boot: floppy
display_library: x
log: {{log}}
panic: action=report
error: action=report
cpu: ips={ips}
"""

# The floppy's timing is in emulated time: a faster CPU makes the boot
# slower in real time, not faster.
MSDOS_BETA_CONF = BOCHS_CONF.format(megs=1, bios="BIOS-bochs-legacy", floppy="360k", ips=5000000)
# FreeDOS, MS-DOS 4.00 and PC DOS 4.00 boot from 1.44 MB disks on an AT.
AT_CONF = BOCHS_CONF.format(megs=16, bios="BIOS-bochs-latest", floppy="1_44", ips=20000000)


@dataclasses.dataclass
class Options:
    """Where the programs each bed needs are."""
    dosbox: str = "dosbox"
    node: str = "node"
    emulators: str = ""       # the npm package's folder
    msdos_image: str = ""     # the MS-DOS beta's boot disk
    freedos_image: str = ""   # FreeDOS's boot disk
    msdos4_image: str = ""    # MS-DOS 4.00's boot disk
    pcdos4_image: str = ""    # PC DOS 4.00's boot disk
    fd4dos_image: str = ""    # FreeDOS's boot disk with 4DOS as its shell
    edrdos_image: str = ""    # Enhanced DR-DOS's boot disk, with its COMMAND.COM
    svardos_image: str = ""   # the same kernel's, with SvarCOM and PKG
    fd14_image: str = ""      # FreeDOS 1.4's boot disk, no memory manager
    fd14umb_image: str = ""   # the same with JemmEx and upper memory
    bochs: str = "bochs"
    xvfb: str = "Xvfb"


@dataclasses.dataclass(frozen=True)
class Bed:
    """A DOS to run the cases on, and what its batch files look like."""
    name: str
    what: str
    drive: str                # the letter of the drive that holds the files
    shell_environment: int    # bytes of the first shell's environment
    run: Callable             # (folder, options) -> None or a problem
    missing: Callable         # options -> None, or what the bed lacks here
    mschain: bool = False     # MSCHAIN makes the chain start as MS-DOS's
    echo_off: str = "@ECHO OFF"
    last_line: Optional[str] = "exit"  # what ends the batch file
    expands_unset: bool = True  # %NAME% of a name not set becomes nothing
    edits_lines: bool = False   # the DOS kernel edits a typed line (Left is a backspace)
    # The longest batch line the shell runs once %NAME% is expanded, and
    # the most bytes of an entry that SET shows, where the cases reach them.
    batch_line: Optional[int] = None
    set_line: Optional[int] = None
    # The bytes the shell's environment needs after its entries, as SET
    # leaves it: the empty string and a count of 0 (DOSBox's shells, FreeCOM,
    # MS-DOS 2's zeros), or the empty string alone where what follows is
    # no count (COMMAND.COM of MS-DOS 4.00 leaves message text there).
    environment_tail: int = 3
    # A CONFIG.SYS on the drive is the one the DOS boots with.
    config_sys: bool = False
    # EXEC sizes a program's copy of the environment to fit, paragraphs
    # rounded up: a full master's copy may be as large, with less room.
    tight_program_copies: bool = False
    # COMMAND /C is its own parent: its environment is the master there.
    secondary_own_parent: bool = False
    # Ends the run from a batch file started at the shell's prompt, where
    # last_line (or its absence) would not.
    prompt_last_line: Optional[str] = None
    # The shell that a CONFIG.SYS's SHELL= line starts, with what it needs
    # before its own options.
    shell: str = "A:\\COMMAND.COM"
    # How a batch file runs the shell again (COMMAND /C).
    comspec: str = "%COMSPEC%"
    # The entry the shell rewrites before every program it runs (4DOS's
    # CMDLINE, the line without its redirections): the environments that
    # SET records are compared without it, and a case that fills the block
    # leaves it room.
    command_line_entry: Optional[str] = None
    # The Options field that names the boot disk, whose folder holds the
    # files a case may add to the drive.
    disk: Optional[str] = None
    # Where MEMDUMP writes its dumps: a blank second floppy when the boot
    # disk has no room for two of 640 KiB.
    dump_drive: str = ""
    # MEMDUMP dumps up to F0000h, upper memory included (its /U), where the
    # shell may keep its environment out of the chain.
    dump_upper: bool = False
    # The shell sets COMSPEC anew each time it is loaded again after a
    # program, which moves that entry to the end of its block (SvarCOM).
    comspec_last: bool = False

    def ends_prompt_run(self):
        return self.prompt_last_line or self.last_line


def run_dosbox(folder, dosbox, conf_text=DOSBOX_CONF):
    """DOSBox 0.74, headless, runs T.BAT from folder/c mounted as C:."""
    conf = os.path.join(folder, "dosbox.conf")
    drive = os.path.join(folder, "c")
    with open(conf, "w") as f:
        f.write(conf_text)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    try:
        subprocess.run([dosbox, "-conf", conf, "-c", f"mount c {drive}", "-c", "c:", "-c", "T.BAT"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return f"DOSBox did not finish within {SECONDS} s"
    return None


def dosbox_missing(options):
    if shutil.which(options.dosbox) is None:
        return f"no {options.dosbox} here (Debian's dosbox)"
    return None


def dosbox_x_conf(cpu, cycles="auto"):
    """DOSBox-X's conf; a second [cpu] section makes it emulate cpu, which
    only its normal core does."""
    extra = f"[cpu]\ncputype={cpu}\ncore=normal\n" if cpu else ""
    return DOSBOX_CONF.replace("cycles=max", f"cycles={cycles}") + extra + DOSBOX_X_AUTOEXEC


# A run in which DOSBox-X itself failed (dosbox_x.js's status 4) is run
# again, a guard against faults not yet understood: dosbox_x.js stops the
# one known, unwinds through DOS_Terminate. So a retry is seen: each is
# printed, kept in dosbox_x_retries and written as a line to the file that
# QIB_DOSBOX_X_RETRIES names, which parallel runs share.
DOSBOX_X_TRIES = 8
dosbox_x_retries = []


def count_retry(line):
    dosbox_x_retries.append(line)
    print(line, flush=True)
    file = os.environ.get("QIB_DOSBOX_X_RETRIES")
    if file:
        with open(file, "a") as f:
            f.write(line + "\n")


def run_dosbox_x(folder, options, cpu, cycles="auto", seconds=SECONDS):
    """DOSBox-X under node, through dosbox_x.js."""
    conf = os.path.join(folder, "dosbox-x.conf")
    with open(conf, "w") as f:
        f.write(dosbox_x_conf(cpu, cycles))
    drive = os.path.join(folder, "c")
    marker = DOSBOX_X_PROMPT_MARKER if os.path.exists(os.path.join(drive, PROMPT_BATCH)) else "DONE.TXT"
    command = [options.node, os.path.join(HERE, "dosbox_x.js"), options.emulators,
               drive, conf, marker, str(seconds)]
    for attempt in range(1, DOSBOX_X_TRIES + 1):
        try:
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=seconds + 10, check=False)
        except subprocess.TimeoutExpired:
            return f"dosbox_x.js did not return within {seconds + 10} s"
        said = done.stderr.decode(errors="replace").strip().splitlines()[-1:]
        if done.returncode != 4 or attempt == DOSBOX_X_TRIES:
            break
        count_retry(f"DOSBox-X RETRY {attempt} of {DOSBOX_X_TRIES - 1}, {os.path.basename(folder)}: "
                    f"{said[0] if said else 'DOSBox-X failed'}")
    if done.returncode == 2:
        return f"DOSBox-X did not finish within {seconds} s"
    if done.returncode != 0:
        return f"DOSBox-X did not run: {said[0] if said else f'status {done.returncode}'}"
    return None


def dosbox_x_missing(options):
    if shutil.which(options.node) is None:
        return "no node here (Debian's nodejs)"
    if not os.path.isfile(os.path.join(options.emulators, "dist", "emulators.js")):
        return f"the npm package emulators is not in {options.emulators or '(no folder given)'} " \
               "(scripts/setup.sh installs it)"
    return None


class Display:
    """An Xvfb server of its own for one Bochs run: Bochs needs a display."""

    def __init__(self, xvfb):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as f:
            self.number = f.readline().strip().decode()

    def close(self):
        self.server.terminate()
        self.server.wait()


def mtools(*command):
    """An mtools command, which must work: the disk is our own copy."""
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def disk_files(disk):
    """The names of the files in the disk's root folder, as mtools spells them."""
    listing = subprocess.run(["mdir", "-b", "-i", disk, "::"], check=True,
                             capture_output=True).stdout.decode("latin-1")
    return {line.strip() for line in listing.splitlines()
            if line.strip() and not line.strip().endswith("/")}


# Bochs's names of the blank disks a bed may have as drive B:, with their
# sizes in KB for mformat.
SECOND_FLOPPIES = {"1_44": "1440", "2_88": "2880"}


def run_bochs(folder, options, image, conf_text, second_floppy=False, second_kind="1_44"):
    """A DOS in Bochs, from a copy of its boot disk: the drive's files go
    onto the disk, T.BAT as AUTOEXEC.BAT, and the files the run made or
    changed come back after it; DOS's own stay where they are. With
    second_floppy a blank disk (1.44 MB, or second_kind) is drive B:, and
    what the run wrote there comes back too. The batch file ends the run
    with POWEROFF."""
    drive = os.path.join(folder, "c")
    disk = os.path.join(folder, "DISK.IMG")
    shutil.copyfile(image, disk)
    os.chmod(disk, 0o644)
    own = disk_files(disk)
    names = sorted(os.listdir(drive))
    mtools("mcopy", "-o", "-i", disk, *(os.path.join(drive, n) for n in names), "::")
    mtools("mcopy", "-o", "-i", disk, os.path.join(drive, "T.BAT"), "::AUTOEXEC.BAT")
    conf = os.path.join(folder, "bochs.conf")
    conf_text = conf_text.format(disk=disk, log=os.path.join(folder, "bochs.log"))
    second = os.path.join(folder, "B.IMG")
    if second_floppy:
        mtools("mformat", "-C", "-f", SECOND_FLOPPIES[second_kind], "-i", second, "::")
        conf_text += f"floppyb: {second_kind}={second}, status=inserted\n"
    with open(conf, "w") as f:
        f.write(conf_text)
    display = Display(options.xvfb)
    try:
        # Debian's Bochs starts in its debugger: "c" lets the machine run.
        done = subprocess.run([options.bochs, "-q", "-f", conf], input=b"c\n", cwd=folder,
                              env=dict(os.environ, DISPLAY=":" + display.number),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return f"Bochs did not power off within {SECONDS} s"
    finally:
        display.close()
    if b"shutdown requested" not in done.stderr:
        last = done.stderr.decode(errors="replace").strip().splitlines()[-1:]
        return f"Bochs stopped before POWEROFF: {last[0] if last else 'no message'}"
    made = sorted(disk_files(disk) - own)
    if made:
        mtools("mcopy", "-n", "-o", "-i", disk, *made, drive)
    if second_floppy and disk_files(second):
        mtools("mcopy", "-n", "-o", "-i", second, *sorted(disk_files(second)), drive)
    return None


def bochs_missing(options, what, image, bios):
    if not image or not os.path.isfile(image):
        return f"{what}'s disk is not at {image or '(no path given)'}"
    for program in (options.bochs, options.xvfb, "mcopy"):
        if shutil.which(program) is None:
            return f"no {program} here (Debian's bochs, bochs-x, xvfb, mtools)"
    for rom in (bios, "VGABIOS-lgpl-latest"):
        if not os.path.isfile(os.path.join("/usr/share/bochs", rom)):
            return f"no /usr/share/bochs/{rom} (Debian's bochsbios, vgabios)"
    return None


def bochs_bed(name, what, environment, called, image, conf, bios, second_floppy=False,
              second_kind="1_44", **fields):
    """A DOS in Bochs that boots from a copy of the disk that Options names
    image (called what it is in messages); its batch files end the run with
    POWEROFF, and it reads the CONFIG.SYS on its drive."""
    return Bed(name, what, "A", environment,
               lambda folder, options: run_bochs(folder, options, getattr(options, image), conf,
                                                 second_floppy, second_kind),
               lambda options: bochs_missing(options, called, getattr(options, image), bios),
               last_line="POWEROFF", edits_lines=True, config_sys=True, disk=image, **fields)


BEDS = [
    Bed("dosbox", "stock DOSBox 0.74: the shell's environment lies outside the chain",
        "C", 0x44 * 16, lambda folder, options: run_dosbox(folder, options.dosbox),
        dosbox_missing),
    Bed("mschain", "DOSBox 0.74 with MSCHAIN first, so the chain starts as MS-DOS's",
        "C", 0x44 * 16, lambda folder, options: run_dosbox(folder, options.dosbox),
        dosbox_missing, mschain=True),
    # The batch file returns to [autoexec], which leaves the marker.
    Bed("dosbox-x", "DOSBox-X (npm emulators) under node: the shell's environment before its PSP block",
        "C", 0x2D * 16, lambda folder, options: run_dosbox_x(folder, options, None),
        dosbox_x_missing, last_line=None, prompt_last_line=f"echo done > {DOSBOX_X_PROMPT_MARKER}"),
    # The same machine as an IBM PC's 8088 (in its 8086 form) and as an AT's 286.
    *(Bed(f"dosbox-x-{cpu}", f"DOSBox-X as an {cpu}: QIB.COM is 8086 code",
          "C", 0x2D * 16, lambda folder, options, cpu=cpu: run_dosbox_x(folder, options, cpu),
          dosbox_x_missing, last_line=None, prompt_last_line=f"echo done > {DOSBOX_X_PROMPT_MARKER}")
      for cpu in ("8086", "286")),
    # MS-DOS 2's batch language has no @; AUTOEXEC.BAT ends the run itself.
    # Its COMMAND.COM runs no program whose path has a backslash, as
    # COMSPEC's has: the one in the current folder is the same.
    bochs_bed("msdos-beta", "Microsoft's 1984 multitasking MS-DOS 4.00 beta (MS-DOS 2) in Bochs",
              160, "the MS-DOS beta", "msdos_image", MSDOS_BETA_CONF, "BIOS-bochs-legacy",
              echo_off="ECHO OFF", expands_unset=False, comspec="COMMAND.COM"),
    # CONFIG.SYS starts FreeCOM with /E:512. Two dumps and the helpers
    # fill its disk: the dumps go to a second one.
    bochs_bed("freedos",
              "FreeDOS (kernel 2040, FreeCOM 0.82 pl 3) in Bochs: the environment at the top of memory",
              512, "FreeDOS", "freedos_image", AT_CONF, "BIOS-bochs-latest",
              second_floppy=True, secondary_own_parent=True, dump_drive="B:"),
    # No CONFIG.SYS: COMMAND.COM's environment has the default 160 bytes.
    # While AUTOEXEC.BAT runs, the block that COMMAND.COM keeps for it lies
    # between its PSP block and its environment.
    *(bochs_bed(name, f"{called}, built from Microsoft's source, in Bochs: AUTOEXEC.BAT's "
                "batch segment before the environment", 160, called, f"{name}_image", AT_CONF,
                "BIOS-bochs-latest", environment_tail=1, tight_program_copies=True,
                secondary_own_parent=True, batch_line=127, set_line=128)
      for name, called in (("msdos4", "MS-DOS 4.00"), ("pcdos4", "PC DOS 4.00"))),
    # CONFIG.SYS starts 4DOS, which keeps its environment (512 bytes) right
    # after its PSP block and ends it with a count of 1 and the name 4DOS.
    # 4DOS itself takes 300 KB of the disk: the dumps go to a second one.
    bochs_bed("freedos-4dos", "4DOS 8.00 as FreeDOS's shell, in Bochs: its environment after its PSP block",
              512, "FreeDOS with 4DOS", "fd4dos_image", AT_CONF, "BIOS-bochs-latest",
              second_floppy=True, secondary_own_parent=True, environment_tail=len(b"\0\1\0" b"4DOS\0"),
              shell="A:\\4DOS.COM A:\\", command_line_entry="CMDLINE", dump_drive="B:"),
    # CONFIG.SYS starts DR-DOS's COMMAND.COM with 256 bytes, its environment
    # right after its PSP block, where 00 01 and leftover code follow the
    # entries: no count. Two dumps do not fit beside its files.
    bochs_bed("edrdos", "Enhanced DR-DOS with its own COMMAND.COM, in Bochs: its environment "
              "after its PSP block", 256, "Enhanced DR-DOS", "edrdos_image", AT_CONF,
              "BIOS-bochs-latest", second_floppy=True, secondary_own_parent=True,
              environment_tail=1, tight_program_copies=True, shell="A:\\COMMAND.COM A:\\",
              dump_drive="B:"),
    # While a program runs only SvarCOM's resident part is in memory, at the
    # top, with its 256-byte environment right below it; it loads SvarCOM
    # again from COMSPEC's value when the program ends.
    bochs_bed("svardos", "SvarDOS: SvarCOM on the Enhanced DR-DOS kernel, in Bochs: only its "
              "resident part stays, at the top of memory, its environment below it",
              256, "SvarDOS", "svardos_image", AT_CONF, "BIOS-bochs-latest", second_floppy=True,
              secondary_own_parent=True, dump_drive="B:", comspec_last=True),
    # CONFIG.SYS starts FreeCOM 0.86 with /E:1024: its environment is the
    # 'Z' block at the top of conventional memory, or with upper memory at
    # the top of that, which DOS leaves out of the chain. Two dumps of
    # 960 KB need a 2.88 MB disk.
    bochs_bed("freedos14", "FreeDOS 1.4 (kernel 2043, FreeCOM 0.86) in Bochs: the environment at "
              "the top of memory", 1024, "FreeDOS 1.4", "fd14_image", AT_CONF, "BIOS-bochs-latest",
              second_floppy=True, second_kind="2_88", secondary_own_parent=True,
              shell="A:\\COMMAND.COM A:\\", dump_drive="B:", dump_upper=True),
]
