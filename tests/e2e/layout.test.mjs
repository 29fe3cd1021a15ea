// The page at the window's smallest size, 800 by 700, with the palette list open and a file-name
// template whose preview is longer than the settings panel is wide: every panel keeps one whole row of
// its content in view, the convert button stays inside the window, and the preview stays on one line
// beside its label, cut with an ellipsis and carrying the whole name as its tooltip.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { makeWork, makePng, until } from './harness.mjs';
import { pageSession } from './page.mjs';

const work = makeWork();
const images = Array.from({ length: 14 }, (_, i) => {
  const file = path.join(work.work, `image${i}.png`);
  writeFileSync(file, makePng(16, 16, (x, y) => [x * 16, y * 16, i * 18, 255]));
  return file;
});
const tree = path.join(work.work, 'tree');
for (const sub of ['.', 'a', 'b', 'c', 'd']) {
  mkdirSync(path.join(tree, sub), { recursive: true });
  writeFileSync(path.join(tree, sub, 'x.png'), makePng(8, 8, () => [1, 2, 3, 255]));
}
const template = '{original}_{colors}_{scale}_{grid}_a_very_long_name_for_the_template_preview_text';
mkdirSync(path.dirname(work.settingsFile), { recursive: true });
writeFileSync(work.settingsFile, JSON.stringify({ paletteSize: 16, outputPath: work.work, filenameTemplate: template, scaleFactor: 4 }));

const session = pageSession({ work, dialogAnswers: [images, tree] });

// The boxes of the first matching elements, as [top, bottom, left, right].
const boxes = (selectors) =>
  session.app.evaluate(
    `return Object.fromEntries(arguments[0].map((q) => {
       const e = document.querySelector(q);
       if (!e) return [q, null];
       const b = e.getBoundingClientRect();
       return [q, [b.top, b.bottom, b.left, b.right]];
     }));`,
    selectors,
  );
const wholeInside = (row, box) => row[0] >= box[0] - 0.5 && row[1] <= box[1] + 0.5;

test('at 800 by 700 with the palette list open every panel shows one whole row', async () => {
  const { app, p } = session;
  await app.wd('POST', app.s('/window/rect'), { width: 800, height: 700 });
  await until('the window at its smallest size', 10000, async () => (await app.evaluate('return innerWidth + "x" + innerHeight')) === '800x700');
  await p.click('.drop-zone');
  await p.waitForText('.convert-button', `変換 (${images.length}枚)`);
  await p.click('.palette-selector-toggle');
  await p.painted();

  const files = await boxes(['.image-list-content', '.image-thumbnail', '.palette-list', '.palette-item:nth-child(2)', '.convert-button',
    '.template-preview-label', '.template-preview-value', '#filename-template-input']);
  assert.ok(wholeInside(files['.image-thumbnail'], files['.image-list-content']), `thumbnails cut: ${JSON.stringify(files)}`);
  assert.ok(wholeInside(files['.palette-item:nth-child(2)'], files['.palette-list']), `palette rows cut: ${JSON.stringify(files)}`);
  assert.ok(files['.convert-button'][1] <= 700, `convert button outside: ${JSON.stringify(files)}`);

  const label = files['.template-preview-label'], value = files['.template-preview-value'];
  assert.ok(label[1] - label[0] < 20, `the label wraps: ${JSON.stringify(label)}`);
  assert.ok(value[3] <= files['#filename-template-input'][3] + 0.5, `the preview runs out: ${JSON.stringify(value)}`);
  assert.equal(
    await app.evaluate('return document.querySelector(".template-preview-value").title'),
    'image_16_4x_autopx_a_very_long_name_for_the_template_preview_text.png',
  );

  await p.click({ tag: 'button', text: '一括バッチ' });
  await p.click('.batch-drop-zone');
  await until('the folder list', 10000, async () => (await app.evaluate('return document.querySelectorAll(".batch-folder-item").length')) === 5);
  const batch = await boxes(['.batch-folder-list-content', '.batch-folder-item']);
  assert.ok(wholeInside(batch['.batch-folder-item'], batch['.batch-folder-list-content']), `folder rows cut: ${JSON.stringify(batch)}`);
});
