// A file-selection run in the real window, driven through the page's own controls: images picked in the
// open dialog, the output folder in the folder dialog (both answered from the scripted list), the convert
// button clicked, the result read and the written files checked; and the page's form controls in both
// themes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeWork, pngSummary, smallPng } from './harness.mjs';
import { decodePng, meanBrightness, pageSession } from './page.mjs';

const work = makeWork();
const input = path.join(work.work, 'in');
const output = path.join(work.work, 'out');
mkdirSync(input);
mkdirSync(output);
const images = ['quarters.png', 'copy.png', 'broken.png'].map((name) => path.join(input, name));
writeFileSync(images[0], smallPng());
writeFileSync(images[1], smallPng());
// A header that announces an image whose data never comes: listed, then failing to convert.
writeFileSync(images[2], smallPng().subarray(0, 33));

const session = pageSession({ work, dialogAnswers: [images, output] });

test('images picked in the dialog are converted into the chosen folder and the result is shown', async () => {
  const { p } = session;
  await p.click('.drop-zone');
  await p.waitForText('.image-list-title', '画像一覧 (3件)');
  await p.chooseOutputFolder(output);

  await p.waitForText('.convert-button', '変換 (3枚)');
  await p.click('.convert-button');
  await p.waitForText('.dialog-title', '変換完了', 60000);
  await p.waitFor('the counters to end', async () => (await p.texts('.animated-counter')).join(' ') === '3 2 1 0');
  assert.equal(await p.text('.failure-log-filename'), 'broken.png');
  assert.match(await p.text('.failure-log-reason'), /^画像エラー: /);

  assert.deepEqual(readdirSync(output).sort(), ['copy_16.png', 'quarters_16.png']);
  for (const name of readdirSync(output)) assert.ok(pngSummary(readFileSync(path.join(output, name))).width > 0);

  await p.click({ tag: 'button', text: '閉じる' });
  await p.waitFor('the dialog to close', async () => (await p.findAll('.dialog-overlay')).length === 0);
});

test('selects and the check box are drawn in the colours of each theme', async () => {
  const { app, p } = session;
  const controls = ['#grid-size-select', '#scale-factor-select', '.checkbox-label input[type="checkbox"]'];
  // Fields take the theme's tertiary background; colour changes ease in over a moment.
  const settled = (colour) =>
    p.waitFor(`the controls to settle on ${colour}`, async () =>
      (await app.evaluate('return arguments[0].map((s) => getComputedStyle(document.querySelector(s)).backgroundColor)', controls)).every((c) => c === colour));
  const brightness = async () => {
    const picture = decodePng(await p.screenshot());
    return Promise.all(controls.map(async (selector) => meanBrightness(picture, await p.rect(selector))));
  };
  assert.equal(await p.theme(), 'light');
  await settled('rgb(232, 232, 237)');
  const light = await brightness();
  await p.click('.theme-toggle');
  await p.waitFor('the dark theme', async () => (await p.theme()) === 'dark');
  await settled('rgb(45, 45, 48)');
  const dark = await brightness();
  controls.forEach((selector, i) => {
    assert.ok(light[i] > 180, `${selector} in the light theme: brightness ${light[i]}`);
    assert.ok(dark[i] < 100, `${selector} in the dark theme: brightness ${dark[i]}`);
  });
});
