#!/usr/bin/env python3
"""The bench: QIB.COM's size and memory, and the host build's instructions per
environment byte on three arenas, against a floor that only reads and writes
those bytes once. Prints one table and exits 1 when a budget is missed.

    bench.py BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")


def entries(count, length):
    """count entries NAME=value, each length bytes long."""
    return [f"VAR{i:03}=" + ("v%03d" % i * 40)[: length - 7] for i in range(count)]


def lines(count, length):
    return "".join(("line%02d" % i * 30)[:length] + "\r\n" for i in range(count))


# name: (capacity, entries, copies, names, bytes of each entry and line)
ARENAS = {
    "typical": (256, 6, 0, 1, 24),
    "middle": (4096, 64, 2, 4, 50),
    "large": (32768, 240, 4, 16, 126),
}


def make_arena(path, capacity, count, copies, length):
    args = [f"{BUILD}/qib-arena", "new", path, "--env", str(capacity)]
    for entry in entries(count, length):
        args += ["--set", entry]
    for _ in range(copies):
        args += ["--shell", str(capacity)]
    subprocess.run(args, check=True)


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
    capacity, count, copies, names, length = spec
    before = os.path.join(folder, name + ".img")
    after = os.path.join(folder, name + "-after.img")
    make_arena(before, capacity, count, copies, length)
    subprocess.run(["cp", before, after], check=True)
    env = dict(os.environ, QIB_ARENA=after)
    args = [f"NEW{i:02}" for i in range(names)]
    data = lines(names, length - 6).encode()
    qib = callgrind([f"{BUILD}/qib"] + args, "qib_main*", data, env)
    if subprocess.run([f"{BUILD}/qib"] + args, input=data, env=dict(env, QIB_ARENA=before)).returncode:
        sys.exit(f"bench: qib failed on the {name} arena")
    floor_bytes = subprocess.run([f"{BUILD}/qib-floor", before, after], check=True,
                                 capture_output=True, text=True).stdout.split()[0]
    floor = callgrind([f"{BUILD}/qib-floor", before, after], "floor_pass*")
    return {"bytes": int(floor_bytes), "qib": qib, "floor": floor, "blocks": copies + 1}


def main():
    rows = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, spec in ARENAS.items():
            rows[name] = measure_host(folder, name, spec)
    print("| arena | blocks | env bytes read + written | qib instructions | per byte | floor per byte | ratio |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, r in rows.items():
        r["per_byte"] = r["qib"] / r["bytes"]
        r["floor_per_byte"] = r["floor"] / r["bytes"]
        r["ratio"] = r["per_byte"] / r["floor_per_byte"]
        print(f"| {name} | {r['blocks']} | {r['bytes']} | {r['qib']} | {r['per_byte']:.1f} "
              f"| {r['floor_per_byte']:.1f} | {r['ratio']:.1f} |")
    large, middle = rows["large"], rows["middle"]
    budgets = [
        ("large arena within 10x the floor per byte", large["ratio"] <= 10),
        ("large arena within 2x the middle one per byte", large["per_byte"] <= 2 * middle["per_byte"]),
    ]
    print()
    for what, kept in budgets:
        print(f"{'kept  ' if kept else 'MISSED'} {what}")
    return 0 if all(kept for _, kept in budgets) else 1


if __name__ == "__main__":
    sys.exit(main())
