// The program runs once per user session: a second start hands over to the running one, whose window
// comes to the front, and ends at once with exit code 0. Runs the product build (not the automation
// build, which may run many times at once) on a session bus of this test's own.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import path from 'node:path';
import { build, homeEnv, makeWork, run, until } from './harness.mjs';

const product = path.join(build, 'bin', 'tessary');
const APP_ID = 'com.quorvantel.tessary.app';
const work = makeWork();
const started = [];

// A session bus for this test alone: its address once the daemon is listening.
function sessionBus() {
  return new Promise((resolve, reject) => {
    const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    started.push(daemon);
    let out = '';
    daemon.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.trim());
    });
    daemon.on('error', reject);
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

// Each start in a process group of its own, so that its web view's helper processes end with it.
function start(env) {
  const child = spawn(product, [], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] });
  started.push(child);
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

const stop = (child, signal) => {
  try {
    process.kill(-child.pid, signal);
  } catch {
    child.kill(signal);
  }
};

after(() => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) stop(child, 'SIGKILL');
  rmSync(work.work, { recursive: true, force: true });
});

test('a second start brings the running program forward and ends at once with 0', async () => {
  assert.ok(existsSync(product), `${product} is missing: build the project first`);
  const bus = await sessionBus();
  const env = { ...process.env, ...homeEnv(work), DBUS_SESSION_BUS_ADDRESS: bus };
  const hasOwner = async () =>
    (await run('dbus-send', [`--bus=${bus}`, '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', `string:${APP_ID}`])).includes('boolean true');

  const first = start(env);
  await until('the first program to take its name in the session', 30000, hasOwner);

  const second = start(env);
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(() => resolve('still running after 30 s'), 30000)));
  const ended = await Promise.race([second.ended, limit]);
  clearTimeout(timer);
  assert.deepEqual(ended, { code: 0, signal: null });

  // The first one is still there, still holding the name.
  assert.equal(first.exitCode, null);
  assert.equal(first.signalCode, null);
  assert.ok(await hasOwner());
  stop(first, 'SIGTERM');
  await first.ended;
});
