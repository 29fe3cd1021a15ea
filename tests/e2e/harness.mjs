// Shared helpers of the end-to-end tests: starts the automation build of the program through
// WebKitWebDriver (started under Xvfb by tests/e2e/run) with a private home folder, and drives it.
// Every wait is bounded; whatever a session started is killed when it closes, also after a failure.
// A critical warning of GTK, GLib or WebKit in the program's standard error fails the test file: such
// a warning is a misuse of the toolkit that can turn into a crash.

import assert from 'node:assert/strict';
import { after } from 'node:test';
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, readdirSync, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { inflateSync, deflateSync, crc32 } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const build = process.env.TESSARY_BUILD_DIR ?? path.join(root, 'build');
export const binary = path.join(build, 'bin', 'tessary_automation');
export const dragSource = path.join(build, 'tests', 'e2e', 'e2e_drag_source');
export const capture = path.join(build, 'tests', 'e2e', 'e2e_capture');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Lines such as "(prog:123): Gtk-CRITICAL **: ..." or "GLib-GObject-CRITICAL **: ...".
export function criticalWarnings(text) {
  return text.split('\n').filter((line) => /\b[A-Za-z][\w-]*-CRITICAL \*\*/.test(line));
}

// The critical warnings that the sessions of this test file printed, checked once its tests are done.
const warningsSeen = [];
const openSessions = new Set();
function collectWarnings(state) {
  const file = path.join(state, 'stderr');
  if (!existsSync(file)) return;
  warningsSeen.push(...criticalWarnings(readFileSync(file, 'utf8')));
  rmSync(file, { force: true });
}
after(() => {
  for (const state of openSessions) collectWarnings(state);
  assert.deepEqual(warningsSeen, [], 'the program printed critical warnings of the toolkit');
});

export async function until(what, limitMs, probe) {
  const end = Date.now() + limitMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function run(cmd, args, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: timeoutMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} ${args.join(' ')}: ${error.message} ${stderr}`));
      else resolve(stdout.trim());
    });
  });
}

export function kill(child) {
  if (child.exitCode === null && child.signalCode === null) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      child.kill('SIGKILL');
    }
  }
}

// A fresh work folder with a private home; `launch` starts the program in it.
export function makeWork() {
  const work = mkdtempSync(path.join(tmpdir(), 'tessary-e2e-'));
  const home = path.join(work, 'home');
  const state = path.join(work, 'state');
  mkdirSync(path.join(home, '.config'), { recursive: true });
  mkdirSync(state);
  return { work, home, state, settingsFile: path.join(home, '.config', 'dotsmither', 'Dotsmither', 'config', 'settings.json') };
}

// The environment that gives a program the work folder's home, and with it its own settings.
export function homeEnv(work) {
  return {
    HOME: work.home,
    XDG_CONFIG_HOME: path.join(work.home, '.config'),
    XDG_DATA_HOME: path.join(work.home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(work.home, '.cache'),
  };
}

// Starts the program with the given scripted dialog answers (each native dialog takes the next one) and
// waits for the page to be ready. The returned session drives the window; `close` ends the program and,
// unless `keepWork`, removes the work folder.
export async function launch({ work = makeWork(), dialogAnswers = [] } = {}) {
  assert.ok(existsSync(binary), `${binary} is missing: build the project first`);
  const children = [];
  const env = {
    ...process.env,
    ...homeEnv(work),
    TESSARY_E2E_BINARY: binary,
    TESSARY_E2E_STATE: work.state,
  };
  rmSync(path.join(work.state, 'exit'), { force: true });
  rmSync(path.join(work.state, 'pid'), { force: true });
  collectWarnings(work.state);
  openSessions.add(work.state);

  let base;
  let session;
  const wd = async (method, route, body, timeoutMs = 30000) => {
    const response = await fetch(base + route, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  const s = (route) => `/session/${session}${route}`;

  let lastError;
  for (let attempt = 0; attempt < 3 && !session; ++attempt) {
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] });
    children.push(driver);
    try {
      await until('the WebDriver service', 10000, async () => (await wd('GET', '/status', undefined, 2000)).ready);
      const created = await wd('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: path.join(here, 'launch'),
              args: ['--automation', `--dialog-answers=${JSON.stringify(dialogAnswers)}`],
            },
          },
        },
      });
      session = created.sessionId;
      await wd('POST', s('/timeouts'), { script: 15000, pageLoad: 30000, implicit: 0 });
    } catch (e) {
      lastError = e;
      kill(driver);
    }
  }
  if (!session) throw lastError;

  // Runs `body` in the page; it receives `done` and the given arguments.
  const inPage = (body, ...args) => {
    const script = `const done = arguments[arguments.length - 1]; (${body})(done, ...Array.from(arguments).slice(0, -1));`;
    return wd('POST', s('/execute/async'), { script, args });
  };
  // A synchronous expression in the page.
  const evaluate = (script, ...args) => wd('POST', s('/execute/sync'), { script, args });
  // The bridge call as the page makes it: {ok, value} for a resolved call, {ok: false, error} otherwise.
  const invoke = (cmd, args) =>
    inPage(
      (done, c, a) => window.__bridge.invoke(c, a).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error })),
      cmd,
      args ?? {},
    );
  const waitReady = () => until('the page to be ready', 30000, async () => evaluate('return window.__tessaryReady === true'));
  await waitReady();

  // Exit status of the program once it has ended, else null.
  const exitStatus = () => {
    const file = path.join(work.state, 'exit');
    return existsSync(file) ? readFileSync(file, 'utf8').trim() : null;
  };

  // A new WebDriver session on the running program, for when the old one ended with the page's web
  // process: a driver of its own connects to the program's automation server.
  const reattach = async () => {
    const pid = Number(readFileSync(path.join(work.state, 'pid'), 'utf8'));
    const [program] = descendantsNamed(pid, path.basename(binary).slice(0, 15));
    const target = readFileSync(`/proc/${program}/environ`, 'utf8')
      .split('\0')
      .find((line) => line.startsWith('WEBKIT_INSPECTOR_SERVER='))
      ?.slice('WEBKIT_INSPECTOR_SERVER='.length);
    assert.ok(target, 'the program has no automation server');
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${target}`], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] });
    children.push(driver);
    base = `http://127.0.0.1:${port}`;
    await until('the WebDriver service', 10000, async () => (await wd('GET', '/status', undefined, 2000)).ready);
    session = (await wd('POST', '/session', { capabilities: { alwaysMatch: {} } })).sessionId;
    await wd('POST', s('/timeouts'), { script: 15000, pageLoad: 30000, implicit: 0 });
    await waitReady();
  };

  const close = async ({ keepWork = false } = {}) => {
    if (exitStatus() === null) {
      await wd('DELETE', s('/window'), undefined, 5000).catch(() => {});
      await until('the program to exit', 15000, async () => exitStatus() !== null).catch(() => {});
    }
    await wd('DELETE', `/session/${session}`, undefined, 5000).catch(() => {});
    for (const child of children) kill(child);
    if (existsSync(path.join(work.state, 'pid'))) {
      const pid = Number(readFileSync(path.join(work.state, 'pid'), 'utf8'));
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    collectWarnings(work.state);
    openSessions.delete(work.state);
    if (!keepWork) rmSync(work.work, { recursive: true, force: true });
  };

  return { work, wd, s, inPage, evaluate, invoke, waitReady, reattach, exitStatus, children, close };
}

// The program's window as the X server shows it, as PNG bytes. The web view draws without GL under Xvfb,
// where WebDriver's own screenshot never answers.
export async function windowPicture(title = 'Tessary') {
  const [id] = (await run('xdotool', ['search', '--name', `^${title}$`])).split('\n');
  return new Promise((resolve, reject) => {
    execFile(capture, [id], { encoding: 'buffer', maxBuffer: 64 << 20, timeout: 15000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${capture}: ${error.message} ${stderr}`));
      else resolve(stdout);
    });
  });
}

// The filtered image data of a PNG: its IDAT chunks joined and inflated.
export function pngImageData(buffer) {
  const chunks = [];
  for (let at = 8; at < buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    if (buffer.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(buffer.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return inflateSync(Buffer.concat(chunks));
}

// Width, height and the number of distinct bytes of the filtered image data of a PNG.
export function pngSummary(buffer) {
  const width = buffer.readUInt32BE(16), height = buffer.readUInt32BE(20);
  return { width, height, distinct: new Set(pngImageData(buffer)).size };
}

// An RGBA PNG of the given size whose pixel (x, y) has the colour pixel(x, y) gives as [r, g, b, a].
export function makePng(width, height, pixel) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; ++y) {
    rows.push(0);
    for (let x = 0; x < width; ++x) rows.push(...pixel(x, y));
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.from(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// An 8 x 8 PNG of four coloured quarters.
export function smallPng() {
  return makePng(8, 8, (x, y) => [...(y < 4 ? (x < 4 ? [255, 0, 0] : [0, 255, 0]) : x < 4 ? [0, 0, 255] : [255, 255, 0]), 255]);
}

// The process ids of the descendants of `pid` whose command name is `name` (as /proc shows it, at most
// 15 characters).
export function descendantsNamed(pid, name) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
    parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
  }
  const found = [];
  const below = new Set([pid]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [child, parent] of parents) {
      if (below.has(parent) && !below.has(child)) {
        below.add(child);
        grown = true;
        if (names.get(child) === name) found.push(child);
      }
    }
  }
  return found;
}
