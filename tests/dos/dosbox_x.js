#!/usr/bin/env node
// Runs DOSBox-X (the npm package "emulators") headless under node:
//
//   node dosbox_x.js EMULATORS_DIR DRIVE CONF MARKER SECONDS
//
// Every file of the folder DRIVE goes onto the emulator's drive and CONF
// becomes its dosbox.conf, whose [autoexec] mounts that drive, runs the test
// and then writes the file MARKER. When MARKER shows up, every file on the
// drive is copied back into DRIVE and the emulator is stopped. Exit status 0
// then; 2 when MARKER does not show up within SECONDS; 3 when DOSBox-X does
// not start; 4 when the emulator itself failed on the way; 5 when the
// package has changed so that the guard below cannot find what it needs.
// What DOS writes to standard output goes to ours.
//
// QIB_DOSBOX_X_NO_GUARD=1 leaves the guard out, to measure what it does
// (tests/dos/flake.sh).

"use strict";

const fs = require("fs");
const path = require("path");

const POLL_MS = 100;

// The emulator leaves its loop now and then to let JavaScript run, by an
// Asyncify unwind of the WebAssembly stack that a timer rewinds. Only the
// functions the build lists can unwind. An unwind through DOS_Terminate
// (closing a file the program wrote dates it through INT 21h, on the
// emulated CPU, whose loop yields) breaks it: it closes the next handle as
// if the call had returned, and the emulator stops on "null function or
// function signature mismatch". DOS_ForceDuplicateEntry (redirection) is in
// the same place. So while either is on the stack a yield returns at once,
// and the machine yields at its next chance.
const NO_UNWIND = ["DOS_Terminate", "DOS_ForceDuplicateEntry"];
const GUARD_MISSING = 5;

function loadEmulators(dir) {
  // The package sets a global rather than exporting anything, and under node
  // loads its WebAssembly builds from pathPrefix.
  require(path.join(dir, "dist", "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = path.join(path.resolve(dir), "dist") + path.sep;
  return emulators;
}

function guard_failed(what) {
  process.stderr.write(`dosbox_x.js: the guard against unwinds in DOS_Terminate cannot work: ${what}\n`);
  process.exit(GUARD_MISSING);
}

// The function indices of names in the package's symbol map, whose lines
// are INDEX:NAME(ARGUMENTS); a stack trace shows the same indices in its
// frames' wasm-function[INDEX].
function symbol_indices(map_file, names) {
  if (!fs.existsSync(map_file)) {
    guard_failed(`no symbol map ${map_file}`);
  }
  const found = new Map(names.map((name) => [name, []]));
  for (const line of fs.readFileSync(map_file, "latin1").split("\n")) {
    const match = /^(\d+):([^(]*)/.exec(line);
    if (match && found.has(match[2])) {
      found.get(match[2]).push(Number(match[1]));
    }
  }
  const absent = names.filter((name) => found.get(name).length === 0);
  if (absent.length) {
    guard_failed(`${absent.join(" and ")} not in ${map_file}`);
  }
  return new Set([...found.values()].flat());
}

function on_stack(indices) {
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = Infinity;
  const stack = new Error().stack;
  Error.stackTraceLimit = limit;
  const frames = [...stack.matchAll(/wasm-function\[(\d+)\]/g)];
  if (frames.length === 0) {
    guard_failed("the yield's stack trace shows no wasm-function[INDEX] frame");
  }
  return frames.some((frame) => indices.has(Number(frame[1])));
}

// Module.sync_sleep(wake_up) yields: when it calls wake_up before it
// returns, Asyncify does not unwind.
function guarded_sleep(sleep, indices) {
  return function (wake_up) {
    if (on_stack(indices)) {
      wake_up();
      return undefined;
    }
    return sleep.call(this, wake_up);
  };
}

// Wraps the yield that the module sets as it starts; the returned function
// says whether it did.
async function guard_yields(emulators) {
  if (process.env.QIB_DOSBOX_X_NO_GUARD) {
    return () => true;
  }
  if (typeof emulators.wdosboxxJs !== "string" || typeof emulators.wasmModules !== "function") {
    guard_failed("emulators has no wdosboxxJs or wasmModules()");
  }
  const indices = symbol_indices(path.join(emulators.pathPrefix, `${emulators.wdosboxxJs}.symbols`),
                                 NO_UNWIND);
  const modules = await emulators.wasmModules();
  const wasm = typeof modules.dosboxx === "function" && await modules.dosboxx();
  if (!wasm || typeof wasm.instantiate !== "function") {
    guard_failed("emulators' wasm modules have no dosboxx().instantiate()");
  }
  const instantiate = wasm.instantiate.bind(wasm);
  let wrapped = false;
  wasm.instantiate = async (module) => {
    await instantiate(module);
    let sleep = module.sync_sleep && guarded_sleep(module.sync_sleep, indices);
    wrapped = Boolean(sleep);
    Object.defineProperty(module, "sync_sleep", {
      configurable: true,
      enumerable: true,
      get: () => sleep,
      set: (value) => {
        sleep = value && guarded_sleep(value, indices);
        wrapped = wrapped || Boolean(value);
      },
    });
  };
  return () => wrapped;
}

function driveFiles(drive) {
  return fs.readdirSync(drive)
    .filter((name) => fs.statSync(path.join(drive, name)).isFile())
    .map((name) => ({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(drive, name))) }));
}

// The plain files at the drive's top; the tree's root is the mounted folder.
function topFiles(tree) {
  return (tree.nodes || []).filter((node) => node.nodes === null).map((node) => node.name);
}

async function waitFor(ci, marker, seconds) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    const names = topFiles(await ci.fsTree()).map((name) => name.toUpperCase());
    if (names.includes(marker.toUpperCase())) {
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
  return false;
}

async function copyBack(ci, drive) {
  for (const name of topFiles(await ci.fsTree())) {
    fs.writeFileSync(path.join(drive, name), await ci.fsReadFile(name));
  }
}

async function main() {
  const [dir, drive, conf, marker, seconds] = process.argv.slice(2);
  if (!seconds) {
    process.stderr.write("usage: dosbox_x.js EMULATORS_DIR DRIVE CONF MARKER SECONDS\n");
    return 64;
  }
  const emulators = loadEmulators(dir);
  const guarded = await guard_yields(emulators);
  let ci;
  try {
    ci = await emulators.dosboxXNode([fs.readFileSync(conf, "latin1"), ...driveFiles(drive)]);
  } catch (error) {
    process.stderr.write(`dosbox_x.js: DOSBox-X did not start: ${error}\n`);
    return 3;
  }
  if (!guarded()) {
    guard_failed("DOSBox-X started without setting Module.sync_sleep, its yield");
  }
  ci.events().onStdout((text) => process.stdout.write(text));
  const finished = await waitFor(ci, marker, Number(seconds));
  if (finished) {
    await copyBack(ci, drive);
  }
  // exit() may not settle once the machine has halted: do not wait long.
  await Promise.race([ci.exit(), new Promise((resolve) => setTimeout(resolve, 1000))]);
  return finished ? 0 : 2;
}

process.on("uncaughtException", (error) => {
  process.stderr.write(`dosbox_x.js: the emulator failed: ${error && error.message || error}\n`);
  process.exit(4);
});

main().then((status) => process.exit(status), (error) => {
  process.stderr.write(`dosbox_x.js: ${error && error.stack || error}\n`);
  process.exit(3);
});
