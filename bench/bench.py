#!/usr/bin/env python3
"""The bench: QIB.COM's size and memory, and the host build's instructions per
environment byte on four arenas, against a floor that only reads and writes
those bytes once. Each arena is also run by QIB.COM in DOSBox, which measures
its heap and stack. Prints one table and exits 1 when a budget is missed.

    bench.py BUILD_DIR
"""
import concurrent.futures
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "dos"))
import beds  # noqa: E402
import run_dos_tests as dos  # noqa: E402

QIB_COM = f"{BUILD}/dist/QIB.COM"
QIB_COM_LINKED = f"{BUILD}/dos/QIB.BIN"  # before it is packed
QIB_COM_BUDGET = 4096
SEGMENT = 0x10000


# name: (capacity, entries, copies, names, bytes of each entry and line,
# whether the names sort last). The entries are VARnnn=...: the names
# N00, N01, ... sort before all of them; Z15, Z14, ... Z00, given in that
# order, sort after all of them and each before the one given before it,
# so that the sort must move every one of them past the whole list.
ARENAS = {
    "typical": (256, 6, 0, 1, 24, False),
    "middle": (4096, 64, 2, 4, 50, False),
    "large": (32768, 240, 4, 16, 126, False),
    "late": (32768, 240, 4, 16, 126, True),
}
# The large arenas' heap, bytes: at most 40 KB of the 64 KiB segment.
HEAP_BUDGET = 40 * 1024


def inputs(names, length, late):
    """name: value for each name QIB sets, in the order given; NAME=value is
    length bytes long. The names are short, so that in DOS all of them fit
    one command line."""
    named = [f"Z{i:02}" for i in reversed(range(names))] if late else [f"N{i:02}" for i in range(names)]
    return {name: ("line%02d" % i * 30)[:length - len(name) - 1] for i, name in enumerate(named)}


def make_arena(path, capacity, count, copies, length):
    args = [f"{BUILD}/qib-arena", "new", path, "--env", str(capacity)]
    for entry in dos.numbered_entries(count, length):
        args += ["--set", entry]
    for _ in range(copies):
        args += ["--shell", str(capacity)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)  # the settings it prints


def callgrind(command, function, stdin=b"", env=None):
    """Instructions executed inside function, as callgrind counts them."""
    with tempfile.NamedTemporaryFile(suffix=".out") as out:
        subprocess.run(["valgrind", "--tool=callgrind", f"--toggle-collect={function}",
                        f"--callgrind-out-file={out.name}"] + command,
                       input=stdin, env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = open(out.name).read()
    return int(re.search(r"^(?:summary|totals): (\d+)", text, re.M).group(1))


def measure_host(folder, name, spec):
    capacity, count, copies, names, length, late = spec
    before = os.path.join(folder, name + ".img")
    after = os.path.join(folder, name + "-after.img")
    make_arena(before, capacity, count, copies, length)
    subprocess.run(["cp", before, after], check=True)
    env = dict(os.environ, QIB_ARENA=after)
    lines = inputs(names, length, late)
    args = list(lines)
    data = "".join(value + "\r\n" for value in lines.values()).encode()
    qib = callgrind([f"{BUILD}/qib"] + args, "qib_main*", data, env)
    if subprocess.run([f"{BUILD}/qib"] + args, input=data, env=dict(env, QIB_ARENA=before)).returncode:
        sys.exit(f"bench: qib failed on the {name} arena")
    floor_bytes = subprocess.run([f"{BUILD}/qib-floor", before, after], check=True,
                                 capture_output=True, text=True).stdout.split()[0]
    floor = callgrind([f"{BUILD}/qib-floor", before, after], "floor_pass*")
    return {"bytes": int(floor_bytes), "qib": qib, "floor": floor, "blocks": copies + 1}


def measure_dos(name, spec):
    """QIB.COM on the same arena in DOSBox: (faults, memory)."""
    capacity, count, copies, names, length, late = spec
    case = dos.arena_case(f"bench_{name}", f"the {name} arena", capacity,
                          dos.numbered_entries(count, length), copies, inputs(names, length, late))
    dosbox = shutil.which("dosbox")
    if dosbox is None:
        return ["dosbox is not installed"], None
    args = types.SimpleNamespace(qib=QIB_COM, helpers=f"{BUILD}/tests/dos", host_qib=f"{BUILD}/qib",
                                 options=dos.Options(dosbox=dosbox), keep=False)
    bed = next(bed for bed in dos.BEDS if bed.name == "mschain")
    return dos.run_case(bed, case, args, dos.program_end(f"{BUILD}/dos/QIB.map"))


# An IBM PC or XT: DOSBox-X as an 8086 at about a 4.77 MHz 8088's pace.
XT_CYCLES = "fixed 300"
XT_SECONDS = 120
XT_BUDGETS = {"typical": 0.25, "large": 3.0, "late": 3.0}  # seconds of the emulated machine's time


def xt_case(name):
    """The typical run as a batch file makes it, in the shell's own
    environment; the large arena as ENVCHAIN lays it out, its time in the
    figure too."""
    if name == "typical":
        return dos.Case("xt_typical", "QIB answer on an XT", "QIB answer", b"yes\r\n",
                        catch_error=False, expect=dos.qib_sets({"ANSWER": "yes"}))
    capacity, count, copies, names, length, late = ARENAS[name]
    return dos.arena_case(f"xt_{name}", f"the {name} arena on an XT", capacity,
                          dos.numbered_entries(count, length), copies, inputs(names, length, late))


def measure_xt(name):
    """Seconds of emulated time that QIB.COM takes on an XT, counted in BIOS
    ticks from TICKS right before to TICKS right after it; None with the
    reason when it did not run."""
    node = shutil.which("node") or shutil.which("nodejs")
    emulators = os.path.expanduser("~/.cache/qib/node/node_modules/emulators")
    options = dos.Options(node=node or "node", emulators=emulators)
    missing = beds.dosbox_x_missing(options)
    if missing:
        return None, missing
    seen = {}

    def record(drive):
        seen["ticks"] = dos.timed_ticks(drive)
        return []

    # Without ERRFILE: its time is not QIB's.
    case = dataclasses.replace(xt_case(name), timed=True, checks=(record,), catch_error=False)
    bed = beds.Bed("xt", "DOSBox-X as an 8086 at 300 cycles", "C", 0,
                   lambda folder, options: beds.run_dosbox_x(folder, options, "8086", XT_CYCLES, XT_SECONDS),
                   beds.dosbox_x_missing, last_line=None)
    args = types.SimpleNamespace(qib=QIB_COM, helpers=f"{BUILD}/tests/dos", host_qib=f"{BUILD}/qib",
                                 options=options, keep=False)
    faults, _ = dos.run_case(bed, case, args, dos.program_end(f"{BUILD}/dos/QIB.map"))
    if faults or seen.get("ticks") is None:
        return None, "; ".join(faults) or "TICKS said nothing"
    return seen["ticks"] / dos.TICKS_PER_SECOND, None


def offset(value):
    return f"{value:04X}h"


def print_table(host, memory, xt):
    """One table: a section for the host build, one for QIB.COM in DOSBox."""
    def row(what, cells):
        print(f"| {what} | " + " | ".join(str(c) for c in cells) + " |")

    def dos_row(what, value):
        row(what, [value(memory[name]) if memory[name] else "-" for name in ARENAS])

    def section(what):
        row(f"**{what}**", [""] * len(ARENAS))

    print("| arena | " + " | ".join(ARENAS) + " |")
    print("|---|" + "---:|" * len(ARENAS))
    row("capacity of each block, bytes", [spec[0] for spec in ARENAS.values()])
    row("blocks", [r["blocks"] for r in host.values()])
    row("entries + names set", [f"{spec[1]} + {spec[3]}" for spec in ARENAS.values()])
    row("new names sort", ["last" if spec[5] else "first" for spec in ARENAS.values()])
    section("qib on the host")
    row("env bytes read + written", [r["bytes"] for r in host.values()])
    row("qib instructions", [r["qib"] for r in host.values()])
    row("per byte", [f"{r['per_byte']:.1f}" for r in host.values()])
    row("floor per byte", [f"{r['floor_per_byte']:.1f}" for r in host.values()])
    row("ratio", [f"{r['ratio']:.1f}" for r in host.values()])
    section("QIB.COM in DOSBox, offsets in its 64 KiB segment")
    row("file bytes", [os.path.getsize(QIB_COM)] + [""] * (len(ARENAS) - 1))
    if os.path.exists(QIB_COM_LINKED):
        row("program bytes, unpacked", [os.path.getsize(QIB_COM_LINKED)] + [""] * (len(ARENAS) - 1))
    dos_row("heap bytes", lambda m: m.heap_bytes)
    dos_row("heap from", lambda m: offset(m.program_end))
    dos_row("heap up to (highest offset)", lambda m: offset(m.heap_top - 1))
    dos_row("stack bytes", lambda m: m.stack_bytes)
    dos_row("stack down to (deepest offset)", lambda m: offset(m.stack_low))
    dos_row("free between heap and stack, bytes", lambda m: m.stack_low - m.heap_top)
    section("QIB.COM on an XT (DOSBox-X, 8086, cycles " + XT_CYCLES + ")")
    row("seconds, from the command to its end (typical: QIB answer in the shell's environment)", [f"{xt[name][0]:.2f}" if name in xt and xt[name][0] is not None
                                                 else "-" for name in ARENAS])


def main():
    host = {}
    with concurrent.futures.ThreadPoolExecutor() as pool:
        # DOSBox runs in the background while callgrind counts.
        runs = {name: pool.submit(measure_dos, name, spec) for name, spec in ARENAS.items()}
        xt_runs = {name: pool.submit(measure_xt, name) for name in XT_BUDGETS}
        with tempfile.TemporaryDirectory() as folder:
            for name, spec in ARENAS.items():
                host[name] = measure_host(folder, name, spec)
        dos_runs = {name: run.result() for name, run in runs.items()}
        xt = {name: run.result() for name, run in xt_runs.items()}
    for r in host.values():
        r["per_byte"] = r["qib"] / r["bytes"]
        r["floor_per_byte"] = r["floor"] / r["bytes"]
        r["ratio"] = r["per_byte"] / r["floor_per_byte"]
    memory = {name: m for name, (_, m) in dos_runs.items()}
    print_table(host, memory, xt)

    large, middle = host["large"], host["middle"]
    large_dos = memory["large"]
    reserve = SEGMENT - dos.STACK_RESERVE
    within = (large_dos is not None and not dos_runs["large"][0]
              and large_dos.heap_top <= reserve <= large_dos.stack_low)
    size = os.path.getsize(QIB_COM)
    budgets = [
        ("every DOS run ends with ERRORLEVEL 0 and every block rewritten",
         not any(faults for faults, _ in dos_runs.values())),
        (f"large DOS run within the 64 KiB segment: heap below {offset(reserve)}, "
         f"stack within the {dos.STACK_RESERVE} bytes above it", within),
    ]
    for name in ("large", "late"):
        heap = memory[name].heap_bytes if memory[name] else None
        budgets.append((f"{name} arena's heap under {HEAP_BUDGET // 1024} KB, {HEAP_BUDGET} bytes ({heap})",
                        heap is not None and heap < HEAP_BUDGET))
    budgets += [
        ("large arena within 10x the floor per byte", large["ratio"] <= 10),
        ("large arena within 2x the middle one per byte", large["per_byte"] <= 2 * middle["per_byte"]),
        (f"QIB.COM at most {QIB_COM_BUDGET} bytes, one cluster ({size})", size <= QIB_COM_BUDGET),
    ]
    for name, limit in XT_BUDGETS.items():
        seconds, why = xt[name]
        budgets.append((f"{name} arena on an XT under {limit:g} s "
                        f"({f'{seconds:.3f} s' if seconds is not None else why})",
                        seconds is not None and seconds < limit))
    print()
    # Not a budget, but each is a fault of DOSBox-X's that its guard missed.
    print(f"DOSBox-X was run again {len(beds.dosbox_x_retries)} times")
    for name, (faults, _) in dos_runs.items():
        for fault in faults:
            print(f"DOS run on the {name} arena: {fault}")
    for what, kept in budgets:
        print(f"{'kept  ' if kept else 'MISSED'} {what}")
    return 0 if all(kept for _, kept in budgets) else 1


if __name__ == "__main__":
    sys.exit(main())
