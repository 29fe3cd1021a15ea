// Drives the real Tessary window through WebKitWebDriver: the automation build of the program, started by
// the driver under Xvfb (tests/e2e/run): the window itself, the bridge, events and drag and drop.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { launch, makeWork, until, run, kill, sleep, pngSummary, smallPng, dragSource, descendantsNamed, windowPicture } from './harness.mjs';

const work = makeWork();
const pickedImage = path.join(work.work, 'picked.png');
const droppedImage = path.join(work.work, 'dropped image.png');
writeFileSync(pickedImage, '');
writeFileSync(droppedImage, '');

let app, wd, s, inPage, invoke;

before(async () => {
  app = await launch({ work, dialogAnswers: [[pickedImage]] });
  ({ wd, s, inPage, invoke } = app);
});

after(async () => {
  await app?.close();
});

test('the window shows the embedded page at its configured size and title', async () => {
  assert.equal(await wd('GET', s('/url')), 'app://localhost/index.html');
  assert.equal(await wd('GET', s('/title')), 'Tessary');
  const rect = await wd('GET', s('/window/rect'));
  assert.deepEqual([rect.width, rect.height], [820, 770]);
  const id = await run('xdotool', ['search', '--name', '^Tessary$']);
  assert.equal(await run('xdotool', ['getwindowname', id.split('\n')[0]]), 'Tessary');
});

test('the page is painted', async () => {
  await inPage((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
  const shot = pngSummary(await windowPicture());
  assert.deepEqual([shot.width, shot.height], [820, 770]);
  assert.ok(shot.distinct > 16, `the screenshot looks blank (${shot.distinct} distinct bytes)`);
});

test('on the display\'s software rasteriser the page is drawn without GPU painting workers', async () => {
  // Xvfb offers OpenGL only through a software rasteriser, whose driver the GPU workers crashed in.
  const program = Number(readFileSync(path.join(work.state, 'pid'), 'utf8'));
  const [web] = descendantsNamed(program, 'WebKitWebProces');
  const threads = readdirSync(`/proc/${web}/task`).map((t) => readFileSync(`/proc/${web}/task/${t}/comm`, 'utf8').trim());
  assert.deepEqual(threads.filter((name) => /^Skia(GPU|CPU)Worker/.test(name)), []);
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

test('every call of the page settles, also one whose message the framework cannot read', async () => {
  // A lone surrogate, which JSON.stringify writes as an escape, reads as U+FFFD: the call goes on.
  assert.deepEqual(await invoke('is_directory', { path: '/tmp\ud800' }), { ok: true, value: false });
  assert.deepEqual(await invoke('expand_paths', { paths: ['\udc00'] }), { ok: true, value: [] });
  // 65 levels with the message's own two: refused, but answered.
  const nested = (done, levels) => {
    let value = 0;
    for (let i = 0; i < levels; ++i) value = [value];
    window.__bridge.invoke('load_settings', { deep: value }).then((v) => done({ ok: true, v }), (error) => done({ ok: false, error }));
  };
  const refused = await inPage(nested, 63);
  assert.equal(refused.ok, false);
  assert.match(refused.error, /^invalid message for command `load_settings`: nesting deeper than 64 levels at line 1, column \d+$/);
  assert.equal((await inPage(nested, 62)).ok, true);
});

test('replies and events made on worker threads reach the page', async () => {
  const input = path.join(work.work, 'quarters.png');
  const output = path.join(work.work, 'out');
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
  await app.waitReady();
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
  app.children.push(source);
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
  const status = await until('the program to exit', 15000, async () => app.exitStatus());
  assert.equal(status, '0');
});
