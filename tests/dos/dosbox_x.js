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
// not start; 4 when the emulator itself failed on the way (its WebAssembly
// build now and then stops on "null function or function signature
// mismatch", the same run passing the next time). What DOS writes to
// standard output goes to ours.

"use strict";

const fs = require("fs");
const path = require("path");

const POLL_MS = 100;

function loadEmulators(dir) {
  // The package sets a global rather than exporting anything, and under node
  // loads its WebAssembly builds from pathPrefix.
  require(path.join(dir, "dist", "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = path.join(path.resolve(dir), "dist") + path.sep;
  return emulators;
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
  let ci;
  try {
    ci = await emulators.dosboxXNode([fs.readFileSync(conf, "latin1"), ...driveFiles(drive)]);
  } catch (error) {
    process.stderr.write(`dosbox_x.js: DOSBox-X did not start: ${error}\n`);
    return 3;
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
