// Drives the real Tessary window through WebKitWebDriver: the automation build of the program, started by
// the driver under Xvfb (tests/e2e/run). Every wait is bounded; whatever the test started is killed at
// the end, also after a failure.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { inflateSync, deflateSync, crc32 } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const build = process.env.TESSARY_BUILD_DIR ?? path.join(root, 'build');
const binary = path.join(build, 'bin', 'tessary_automation');
const dragSource = path.join(build, 'tests', 'e2e', 'e2e_drag_source');

const work = mkdtempSync(path.join(tmpdir(), 'tessary-e2e-'));
const home = path.join(work, 'home');
const state = path.join(work, 'state');
mkdirSync(path.join(home, '.config'), { recursive: true });
mkdirSync(state);
const pickedImage = path.join(work, 'picked.png');
const droppedImage = path.join(work, 'dropped image.png');
writeFileSync(pickedImage, '');
writeFileSync(droppedImage, '');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const children = [];
let base;
let session;

async function until(what, limitMs, probe) {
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

async function wd(method, route, body, timeoutMs = 30000) {
  const response = await fetch(base + route, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`);
  return json.value;
}

const s = (route) => `/session/${session}${route}`;

// Runs `body` in the page; it receives `done` and the given arguments.
function inPage(body, ...args) {
  const script = `const done = arguments[arguments.length - 1]; (${body})(done, ...Array.from(arguments).slice(0, -1));`;
  return wd('POST', s('/execute/async'), { script, args });
}

// The bridge call as the page makes it: {ok, value} for a resolved call, {ok: false, error} otherwise.
function invoke(cmd, args) {
  return inPage(
    (done, c, a) => window.__bridge.invoke(c, a).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error })),
    cmd,
    args ?? {},
  );
}

function run(cmd, args, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: timeoutMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} ${args.join(' ')}: ${error.message} ${stderr}`));
      else resolve(stdout.trim());
    });
  });
}

function kill(child) {
  if (child.exitCode === null && child.signalCode === null) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      child.kill('SIGKILL');
    }
  }
}

before(async () => {
  assert.ok(existsSync(binary), `${binary} is missing: build the project first`);
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    TESSARY_E2E_BINARY: binary,
    TESSARY_E2E_STATE: state,
  };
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
              args: ['--automation', `--dialog-answers=${JSON.stringify([[pickedImage]])}`],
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
  await until('the page to be ready', 30000, async () =>
    wd('POST', s('/execute/sync'), { script: 'return window.__tessaryReady === true', args: [] }),
  );
});

after(() => {
  for (const child of children) kill(child);
  if (existsSync(path.join(state, 'pid'))) {
    const pid = Number(readFileSync(path.join(state, 'pid'), 'utf8'));
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  rmSync(work, { recursive: true, force: true });
});

test('the window shows the embedded page at its configured size and title', async () => {
  assert.equal(await wd('GET', s('/url')), 'app://localhost/index.html');
  assert.equal(await wd('GET', s('/title')), 'Tessary');
  const rect = await wd('GET', s('/window/rect'));
  assert.deepEqual([rect.width, rect.height], [820, 770]);
  const id = await run('xdotool', ['search', '--name', '^Tessary$']);
  assert.equal(await run('xdotool', ['getwindowname', id.split('\n')[0]]), 'Tessary');
});

// Width, height and the number of distinct bytes of the filtered image data of a PNG.
function pngSummary(buffer) {
  const width = buffer.readUInt32BE(16), height = buffer.readUInt32BE(20);
  const chunks = [];
  for (let at = 8; at < buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    if (buffer.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(buffer.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return { width, height, distinct: new Set(inflateSync(Buffer.concat(chunks))).size };
}

test('the page is painted', async () => {
  await inPage((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
  const shot = pngSummary(Buffer.from(await wd('GET', s('/screenshot')), 'base64'));
  assert.deepEqual([shot.width, shot.height], [820, 770]);
  assert.ok(shot.distinct > 16, `the screenshot looks blank (${shot.distinct} distinct bytes)`);
});

test('the window does not shrink below its minimum size', async () => {
  const rect = await wd('POST', s('/window/rect'), { width: 500, height: 400 });
  assert.ok(rect.width >= 800 && rect.height >= 700, JSON.stringify(rect));
  await wd('POST', s('/window/rect'), { width: 820, height: 770 });
});

test('program commands reach the dispatcher through the bridge', async () => {
  const settings = await invoke('load_settings');
  assert.equal(settings.ok, true, JSON.stringify(settings));
  assert.equal(settings.value.paletteSize, 16);
  assert.equal(settings.value.filenameTemplate, '{original}_{colors}');

  const palettes = await invoke('get_builtin_palettes');
  assert.equal(palettes.ok, true, JSON.stringify(palettes));
  assert.equal(palettes.value.length, 33);
  assert.ok(palettes.value.every((p) => p.id.startsWith('builtin:') && p.isBuiltin === true));

  assert.deepEqual(await invoke('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
});

// An 8 x 8 RGBA PNG of four coloured quarters.
function smallPng() {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.from([0, 0, 0, 8, 0, 0, 0, 8, 8, 6, 0, 0, 0]);
  const rows = [];
  for (let y = 0; y < 8; ++y) {
    rows.push(0);
    for (let x = 0; x < 8; ++x) rows.push(...(y < 4 ? (x < 4 ? [255, 0, 0] : [0, 255, 0]) : x < 4 ? [0, 0, 255] : [255, 255, 0]), 255);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.from(rows))), chunk('IEND', Buffer.alloc(0))]);
}

test('replies and events made on worker threads reach the page', async () => {
  const input = path.join(work, 'quarters.png');
  const output = path.join(work, 'out');
  writeFileSync(input, smallPng());
  mkdirSync(output);
  const { result, progress } = await inPage(async (done, imagePath, outputPath) => {
    const progress = [];
    const stop = await window.__bridge.listen('conversion-progress', (e) => progress.push([e.payload.current, e.payload.total]));
    const result = await window.__bridge.invoke('convert_images', {
      imagePaths: [imagePath], outputPath, paletteSize: 4, scaleFactor: 1, filenameTemplate: '{original}_{colors}',
      gridSize: 1, paletteId: null, scaleOnly: false,
    }).catch((error) => ({ error }));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    stop();
    done({ result, progress });
  }, input, output);
  assert.equal(result.success, 1, JSON.stringify(result));
  assert.deepEqual(progress, [[0, 1], [1, 1]]);
  assert.ok(existsSync(path.join(output, 'quarters_4.png')));
});

test('framework commands pass the permission check', async () => {
  for (const key of ['plugin:shell|execute', 'plugin:fs|remove', 'plugin:log|log']) {
    assert.deepEqual(await invoke(key, {}), { ok: false, error: `Command ${key} not allowed by ACL` });
  }
  // A granted dialog: the automation build answers it from its scripted list.
  assert.deepEqual(await invoke('plugin:dialog|open', { options: { multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] } }),
    { ok: true, value: [pickedImage] });
  assert.deepEqual(await invoke('plugin:dialog|save', { options: { defaultPath: 'x.pal' } }), { ok: true, value: null });
});

test('events reach the listeners until they stop listening', async () => {
  const seen = await inPage(async (done) => {
    const got = [];
    const stop = await window.__bridge.listen('e2e-ping', (e) => got.push(e.payload));
    await window.__bridge.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    stop();
    await window.__bridge.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    done(got);
  });
  assert.deepEqual(seen, [{ n: 1 }]);
});

test('a reloaded page gets none of the old page\'s events', async () => {
  // Handler numbers start again at 1 in the new page: many handlers make sure the old page's numbers are
  // taken in the new one.
  const listen = (done, name, count) => {
    const all = [];
    for (let i = 0; i < count; ++i) all.push(window.__bridge.listen(name, (e) => (window.__e2eSeen ??= []).push(e.event)));
    Promise.all(all).then(() => done(true));
  };
  await inPage(listen, 'e2e-old', 1);
  await wd('POST', s('/refresh'), {});
  await until('the reloaded page to be ready', 30000, async () =>
    wd('POST', s('/execute/sync'), { script: 'return window.__tessaryReady === true', args: [] }),
  );
  await inPage(listen, 'e2e-new', 40);
  const seen = await inPage(async (done) => {
    for (const event of ['e2e-old', 'e2e-new']) await window.__bridge.invoke('plugin:event|emit', { event, payload: null });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    done(window.__e2eSeen);
  });
  assert.deepEqual(seen, Array(40).fill('e2e-new'));
});

test('files dragged onto the window arrive as drag events with their paths', async () => {
  await inPage(async (done) => {
    window.__e2eDrops = [];
    for (const name of ['drag-enter', 'drag-leave', 'drag-drop']) {
      await window.__bridge.listen(`tessary://${name}`, (e) => window.__e2eDrops.push({ name, payload: e.payload }));
    }
    done(true);
  });
  const source = spawn(dragSource, [droppedImage], { detached: true, stdio: 'ignore' });
  children.push(source);
  await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^e2e drag source$'], 10000);
  const rect = await wd('GET', s('/window/rect'));
  const tx = Math.round(rect.x + rect.width / 2), ty = Math.round(rect.y + rect.height / 2);
  await run('xdotool', ['mousemove', '--sync', '60', '60', 'mousedown', '1']);
  for (const [x, y] of [[70, 70], [90, 90], [150, 150], [tx - 40, ty - 40], [tx - 10, ty - 10], [tx, ty]]) {
    await run('xdotool', ['mousemove', '--sync', String(x), String(y)]);
    await sleep(100);
  }
  const entered = await until('the drag to enter', 10000, async () =>
    wd('POST', s('/execute/sync'), { script: 'return window.__e2eDrops.some((d) => d.name === "drag-enter")', args: [] }),
  );
  assert.ok(entered);
  await run('xdotool', ['mouseup', '1']);
  const drops = await until('the drop', 10000, async () => {
    const list = await wd('POST', s('/execute/sync'), { script: 'return window.__e2eDrops', args: [] });
    return list.some((d) => d.name === 'drag-drop') ? list : null;
  });
  const enter = drops.find((d) => d.name === 'drag-enter');
  const drop = drops.find((d) => d.name === 'drag-drop');
  assert.deepEqual(enter.payload.paths, [droppedImage]);
  assert.deepEqual(drop.payload.paths, [droppedImage]);
  assert.equal(typeof drop.payload.position.x, 'number');
  // The drop is the framework's: the view still shows the page.
  assert.equal(await wd('GET', s('/url')), 'app://localhost/index.html');
  kill(source);
});

test('closing the window ends the program with exit code 0', async () => {
  await wd('DELETE', s('/window'));
  const status = await until('the program to exit', 15000, async () => {
    const file = path.join(state, 'exit');
    return existsSync(file) ? readFileSync(file, 'utf8').trim() : null;
  });
  assert.equal(status, '0');
  await wd('DELETE', `/session/${session}`, undefined, 5000).catch(() => {});
});
