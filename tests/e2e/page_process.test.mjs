// The page's web process ends in the middle of a run: the window notes it on standard error, cancels the
// job the way the cancel button does (the files written so far stay, none is left half-written) and
// loads the page again, which starts clean and converts a new run.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { descendantsNamed, makePng, makeWork, pngSummary, smallPng } from './harness.mjs';
import { pageSession } from './page.mjs';

const COUNT = 200;
const work = makeWork();
const input = path.join(work.work, 'in');
const first = path.join(work.work, 'out-1');
const second = path.join(work.work, 'out-2');
for (const folder of [input, first, second]) mkdirSync(folder);
// One noisy picture under many names: enough work that the run is still going when its page is lost.
const noise = makePng(384, 384, (x, y) => {
  const h = Math.imul(x * 73856093 ^ y * 19349663, 2654435761) >>> 0;
  return [h & 255, (h >>> 8) & 255, (h >>> 16) & 255, 255];
});
const images = Array.from({ length: COUNT }, (_, i) => path.join(input, `n${String(i).padStart(3, '0')}.png`));
for (const image of images) writeFileSync(image, noise);
const later = path.join(input, 'later.png');
writeFileSync(later, smallPng());

const session = pageSession({ work, dialogAnswers: [images, first, [later], second] });

// The program's outputs in `folder`: every one a whole PNG under its final name.
function outputs(folder) {
  const names = readdirSync(folder).sort();
  for (const name of names) {
    assert.match(name, /^(n\d{3}|later)_16\.png$/, `unexpected file ${name}`);
    assert.ok(pngSummary(readFileSync(path.join(folder, name))).width > 0, `${name} is not a whole PNG`);
  }
  return names;
}

test('a lost page cancels its run, comes back clean and converts a new run', async () => {
  const { app, p } = session;
  await p.click('.drop-zone');
  await p.waitForText('.image-list-title', `画像一覧 (${COUNT}件)`, 30000);
  await p.chooseOutputFolder(first);
  await p.click('.convert-button');
  await p.waitFor('the run to be under way', async () => readdirSync(first).length >= 2, 60000);

  const program = Number(readFileSync(path.join(work.state, 'pid'), 'utf8'));
  const pages = descendantsNamed(program, 'WebKitWebProces');
  assert.equal(pages.length, 1, `web processes: ${pages}`);
  process.kill(pages[0], 'SIGKILL');

  // The page comes back in a process of its own, with none of the old page's state.
  await p.waitFor('a new web process', async () => {
    const now = descendantsNamed(program, 'WebKitWebProces');
    return now.length === 1 && now[0] !== pages[0];
  }, 30000);
  // WebDriver's session ends with the page's process: a new one drives the page that came back.
  await app.reattach();
  await p.waitForText('.convert-button', '変換 (0枚)', 30000);
  const stderr = readFileSync(path.join(work.state, 'stderr'), 'utf8');
  assert.equal(stderr.split('\n').filter((line) => line.includes("the page's web process ended (it crashed)")).length, 1, stderr);

  // The page is loaded again only once the job has ended: what it wrote stays, and nothing more comes.
  const written = outputs(first);
  assert.ok(written.length > 0 && written.length < COUNT, `${written.length} files written`);

  await p.click('.drop-zone');
  await p.waitForText('.image-list-title', '画像一覧 (1件)');
  await p.chooseOutputFolder(second);
  await p.waitForText('.convert-button', '変換 (1枚)');
  await p.click('.convert-button');
  await p.waitForText('.dialog-title', '変換完了', 60000);
  assert.deepEqual(outputs(second), ['later_16.png']);
  assert.deepEqual(outputs(first), written);
});
