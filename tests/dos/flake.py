#!/usr/bin/env python3
"""How often DOSBox-X itself fails: run by hand, not by the test command.

    flake.py N BUILD_DIR [JOBS]

Runs the bench's XT case and a case whose standard error ERRFILE sends to a
file N times each, JOBS at a time (4 unless given), each once with no
retry, and prints the failures per attempt. Exits 1 when any failed.
QIB_DOSBOX_X_NO_GUARD=1 leaves out dosbox_x.js's guard, to compare.
"""
import collections
import concurrent.futures
import os
import sys
import types

COUNT, BUILD = int(sys.argv[1]), os.path.abspath(sys.argv[2])
JOBS = int(sys.argv[3]) if len(sys.argv) > 3 else 4
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "bench"))
sys.argv[1:] = [BUILD]  # the bench takes its build folder from there
import bench  # noqa: E402
import beds  # noqa: E402
import run_dos_tests as dos  # noqa: E402

ERRFILE_BED, ERRFILE_CASE = "dosbox-x", "words_split_on_blanks_and_quotes"


def xt_attempt():
    _, why = bench.measure_xt("typical")
    return why


def errfile_attempt():
    bed = next(bed for bed in dos.BEDS if bed.name == ERRFILE_BED)
    case = next(case for case in dos.CASES if case.name == ERRFILE_CASE).on(bed)
    options = dos.Options(node="node", emulators=os.path.expanduser("~/.cache/qib/node/node_modules/emulators"))
    args = types.SimpleNamespace(qib=bench.QIB_COM, helpers=f"{BUILD}/tests/dos",
                                 host_qib=f"{BUILD}/qib", options=options, keep=False)
    faults, _ = dos.run_case(bed, case, args, dos.program_end(f"{BUILD}/dos/QIB.map"))
    return "; ".join(faults) or None


def longest_run(failures):
    longest = run = 0
    for failure in failures:
        run = run + 1 if failure else 0
        longest = max(longest, run)
    return longest


def report(what, failures):
    failed = [failure for failure in failures if failure]
    print(f"{what}: {len(failed)} of {len(failures)} attempts failed "
          f"({100 * len(failed) / len(failures):.1f}%), at most {longest_run(failures)} in a row",
          flush=True)
    for why, times in collections.Counter(failed).most_common():
        print(f"    {times} x {why}")
    return len(failed)


def main():
    beds.DOSBOX_X_TRIES = 1
    guard = "without the guard" if os.environ.get("QIB_DOSBOX_X_NO_GUARD") else "with the guard"
    print(f"{COUNT} attempts each, {JOBS} at a time, {guard}", flush=True)
    failed = 0
    for what, attempt in ((f"xt typical ({bench.XT_CYCLES} cycles)", xt_attempt),
                          (f"{ERRFILE_BED}.{ERRFILE_CASE} (ERRFILE)", errfile_attempt)):
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            failures = list(pool.map(lambda _: attempt(), range(COUNT)))
        failed += report(what, failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
