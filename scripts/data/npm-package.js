// Fetches one pinned npm package with the npm client into a temporary folder and unpacks it.
// Only the one-time data conversions use this; the build and the tests never reach the network.
'use strict';

const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Answers the folder holding the package's files. A tarball already at hand can be named by the
// environment variable MOLTRA_NPM_TARBALL_DIR (a folder of "<name>-<version>.tgz" files).
function fetchPackage(name, version, integrity) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moltra-data-'));
  const tarballName = `${name}-${version}.tgz`;
  const local = process.env.MOLTRA_NPM_TARBALL_DIR && path.join(process.env.MOLTRA_NPM_TARBALL_DIR, tarballName);
  let tarball;
  if (local && fs.existsSync(local)) {
    tarball = local;
  } else {
    execFileSync('npm', ['pack', `${name}@${version}`, '--pack-destination', work, '--silent'], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    tarball = path.join(work, tarballName);
  }
  const digest = 'sha512-' + crypto.createHash('sha512').update(fs.readFileSync(tarball)).digest('base64');
  if (digest !== integrity) {
    throw new Error(`${tarballName}: integrity ${digest}, expected ${integrity}`);
  }
  execFileSync('tar', ['xzf', tarball, '-C', work]);
  return path.join(work, 'package');
}

// Writes `bytes` to `target`, or with --check compares them with what is there and fails on a
// difference, so that a rerun can prove the committed resource is what the script makes.
function writeOrCheck(target, bytes) {
  if (process.argv.includes('--check')) {
    const committed = fs.readFileSync(target);
    if (!committed.equals(bytes)) {
      console.error(`${target}: differs from a fresh conversion (${committed.length} vs ${bytes.length} bytes)`);
      process.exit(1);
    }
    console.log(`${target}: identical to a fresh conversion (${bytes.length} bytes)`);
    return;
  }
  fs.writeFileSync(target, bytes);
  console.log(`${target}: ${bytes.length} bytes`);
}

// Little-endian binary writer with unsigned and zig-zag signed LEB128 integers.
class Writer {
  constructor() {
    this.chunks = [];
  }
  bytes(buffer) {
    this.chunks.push(Buffer.from(buffer));
  }
  text(string) {
    const utf8 = Buffer.from(string, 'utf8');
    this.varuint(utf8.length);
    this.bytes(utf8);
  }
  varuint(value) {
    if (!Number.isSafeInteger(value) || value < 0) throw new Error(`not an unsigned integer: ${value}`);
    const out = [];
    do {
      let byte = value % 128;
      value = Math.floor(value / 128);
      if (value > 0) byte |= 0x80;
      out.push(byte);
    } while (value > 0);
    this.bytes(out);
  }
  varint(value) {
    if (!Number.isSafeInteger(value)) throw new Error(`not an integer: ${value}`);
    this.varuint(value >= 0 ? value * 2 : -value * 2 - 1);
  }
  float64(value) {
    const b = Buffer.alloc(8);
    b.writeDoubleLE(value);
    this.bytes(b);
  }
  result() {
    return Buffer.concat(this.chunks);
  }
}

module.exports = { fetchPackage, writeOrCheck, Writer };
