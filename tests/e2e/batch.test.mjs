// Batch mode in the real window, driven through the page's own controls: a parent folder picked in the
// folder dialog (answered from the scripted list), its folders listed and one of them unticked, a batch
// run started from the convert button and the mirrored output tree checked on disk.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeWork, smallPng } from './harness.mjs';
import { pageSession } from './page.mjs';

const work = makeWork();
const parent = path.join(work.work, 'アルバム');
const output = path.join(work.work, 'out');
for (const folder of ['sub', 'skip', 'empty']) mkdirSync(path.join(parent, folder), { recursive: true });
mkdirSync(output);
for (const file of ['one.png', 'two.png', 'sub/three.png', 'skip/four.png']) writeFileSync(path.join(parent, file), smallPng());
writeFileSync(path.join(parent, 'notes.txt'), 'not an image');
writeFileSync(path.join(parent, 'empty', 'readme.txt'), 'no images here');

// Every file below a folder, as paths relative to it.
function tree(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath, entry.name)))
    .sort();
}

const session = pageSession({ work, dialogAnswers: [parent, output] });

test('a picked parent folder lists its folders with images, all ticked', async () => {
  const { p } = session;
  await p.click({ tag: 'button', text: '一括バッチ' });
  await p.waitForText('.batch-folder-list-title', '処理対象: 0/0フォルダ (0枚)');
  await p.click('.batch-drop-zone');
  await p.waitForText('.batch-folder-list-title', '処理対象: 3/3フォルダ (4枚)');
  assert.equal(await p.text('.batch-drop-zone-text'), parent);
  assert.deepEqual(await p.texts('.batch-folder-path'), ['.', 'skip', 'sub']);
  assert.deepEqual(await p.texts('.batch-folder-count'), ['2枚', '1枚', '1枚']);
  assert.deepEqual(await p.texts('.batch-checkbox'), ['✓', '✓', '✓']);
});

test('the ticked folders are converted into a mirrored tree', async () => {
  const { p } = session;
  await p.click({ tag: 'span', text: 'skip' });
  await p.waitForText('.batch-folder-list-title', '処理対象: 2/3フォルダ (3枚)');
  assert.deepEqual(await p.texts('.batch-checkbox'), ['✓', '', '✓']);

  await p.click({ tag: 'button', text: '選択' });
  await p.waitForText('.convert-button', '一括変換 (2フォルダ)');
  await p.click('.convert-button');
  await p.waitForText('.dialog-title', '変換完了', 60000);
  await p.waitFor('the counters to end', async () => (await p.texts('.animated-counter')).join(' ') === '3 3 0 0');

  assert.deepEqual(tree(output), ['one_16.png', 'sub/three_16.png', 'two_16.png']);
});
