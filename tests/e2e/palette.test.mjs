// Palettes in the real window, driven through the page's own controls: a ".pal" file imported in the
// palette manager heads the palette list, is chosen in the palette selector and converts an image onto
// its colours; the settings file keeps the palette, the order and the choice across a restart.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, readdirSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { launch, makeWork, until, makePng } from './harness.mjs';
import { decodePng, rgbAt } from './page.mjs';

const work = makeWork();
const palettePath = path.join(work.work, 'Sunset.pal');
const imagePath = path.join(work.work, 'stripes.png');
const outputDir = path.join(work.work, 'out');
const paletteColors = [[200, 40, 30], [20, 60, 160], [240, 220, 120]];
writeFileSync(palettePath, ['JASC-PAL', '0100', '3', ...paletteColors.map((c) => c.join(' '))].join('\r\n'));
// Four vertical stripes of colours that are not in the palette, 4 pixels each.
const stripes = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
writeFileSync(imagePath, makePng(16, 16, (x) => [...stripes[Math.floor(x / 4)], 255]));
mkdirSync(outputDir);

let app;

before(async () => {
  // The dialogs in the order the test opens them: the palette file, the output folder, the images.
  app = await launch({ work, dialogAnswers: [palettePath, outputDir, [imagePath]] });
});

after(async () => {
  await app?.close();
});

// WebDriver clicks on the element that `xpath` finds, once it is there.
async function click(session, xpath) {
  const element = await until(`an element at ${xpath}`, 10000, async () =>
    session.wd('POST', session.s('/element'), { using: 'xpath', value: xpath }),
  );
  await session.wd('POST', session.s(`/element/${Object.values(element)[0]}/click`), {});
}

const button = (text) => `//button[normalize-space()='${text}']`;
const texts = (session, css) => session.evaluate(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);

// The RGB colours of every pixel of a PNG, row by row.
function pngColors(buffer) {
  const picture = decodePng(buffer);
  const colors = [];
  for (let y = 0; y < picture.height; ++y) for (let x = 0; x < picture.width; ++x) colors.push(rgbAt(picture, x, y));
  return colors;
}

test('an imported palette heads the list, is chosen and converts an image onto its colours', async () => {
  await click(app, button('パレット管理'));
  await click(app, button('.palファイルをインポート'));
  const names = await until('the imported palette in the manager', 10000, async () => {
    const list = await texts(app, '.palette-manager-item-name');
    return list[0] === 'Sunset' ? list : null;
  });
  assert.equal(names.length, 34);
  assert.deepEqual(await app.evaluate('return document.querySelector(".palette-manager-error")'), null);
  await click(app, "//div[contains(@class,'palette-manager-header')]//button[normalize-space()='×']");

  await click(app, "//button[contains(@class,'palette-selector-toggle')]");
  const rows = await texts(app, '.palette-item-name');
  assert.deepEqual(rows.slice(0, 3), ['パレットなし（自動生成）', 'Sunset', 'BGB']);
  await click(app, "//label[contains(@class,'palette-item')][.//span[normalize-space()='Sunset']]");
  await until('the palette to be checked', 10000, async () =>
    app.evaluate('return document.querySelector(".palette-item input:checked")?.closest(".palette-item").textContent.startsWith("Sunset")'),
  );

  await click(app, button('選択'));
  await click(app, "//div[contains(concat(' ', @class, ' '), ' drop-zone ')]");
  await click(app, button('変換 (1枚)'));
  await until('the result dialog', 30000, async () => (await texts(app, '.dialog-title')).includes('変換完了'));

  const outputs = readdirSync(outputDir);
  assert.deepEqual(outputs, ['stripes_3.png']);
  const allowed = new Set(paletteColors.map((c) => c.join(',')));
  const used = new Set(pngColors(readFileSync(path.join(outputDir, outputs[0]))).map((c) => c.join(',')));
  assert.ok([...used].every((c) => allowed.has(c)), `colours outside the palette: ${[...used].join(' ')}`);
  assert.ok(used.size >= 2, `the stripes collapsed into ${[...used].join(' ')}`);
});

test('the settings file keeps the palette, the order and the choice across a restart', async () => {
  const check = () => {
    const stored = JSON.parse(readFileSync(work.settingsFile, 'utf8'));
    assert.equal(stored.userPalettes.length, 1);
    const [palette] = stored.userPalettes;
    assert.equal(palette.name, 'Sunset');
    assert.deepEqual(palette.colors, paletteColors);
    assert.equal(stored.paletteOrder[0], `user:${palette.id}`);
    assert.equal(stored.selectedPaletteId, `user:${palette.id}`);
    assert.equal(stored.outputPath, outputDir);
    return stored;
  };
  const before = check();

  await app.close({ keepWork: true });
  app = await launch({ work });
  await until('the chosen palette in the closed selector', 10000, async () =>
    (await texts(app, '.palette-current-name'))[0] === 'Sunset',
  );
  await click(app, button('パレット管理'));
  await until('the manager list', 10000, async () => (await texts(app, '.palette-manager-item-name'))[0] === 'Sunset');
  assert.deepEqual(check(), before);
});
