// Drives the page of a running session as a user does: finds elements by CSS selector or by their
// text, clicks them with WebDriver element clicks (which refuse a covered or hidden element) and reads
// what they show.

import { writeFileSync } from 'node:fs';
import { before, after } from 'node:test';
import { launch, pngImageData, until, windowPicture } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// An XPath literal for any text (XPath 1.0 has no escapes).
function literal(text) {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split("'").map((part) => `'${part}'`).join(`, "'", `)})`;
}

export function page(app) {
  const { wd, s, evaluate } = app;
  const locate = (target) =>
    typeof target === 'string'
      ? { using: 'css selector', value: target }
      : { using: 'xpath', value: `//${target.tag ?? '*'}[normalize-space(.)=${literal(target.text)}]` };
  const find = async (target) => (await wd('POST', s('/element'), locate(target)))[ELEMENT];
  const findAll = async (target) => (await wd('POST', s('/elements'), locate(target))).map((e) => e[ELEMENT]);

  const self = {
    find,
    findAll,
    // Waits until the element is there, then clicks it.
    async click(target) {
      const id = await until(`${JSON.stringify(target)} to be on the page`, 10000, () => find(target));
      await wd('POST', s(`/element/${id}/click`), {});
    },
    async text(target) {
      return wd('GET', s(`/element/${await find(target)}/text`));
    },
    async texts(target) {
      return Promise.all((await findAll(target)).map((id) => wd('GET', s(`/element/${id}/text`))));
    },
    // Waits until `probe` answers something other than false, null or undefined, and answers it.
    waitFor(what, probe, limitMs = 15000) {
      return until(what, limitMs, probe);
    },
    // Waits until the element shows exactly `expected`.
    async waitForText(target, expected, limitMs = 15000) {
      await until(`${JSON.stringify(target)} to read ${JSON.stringify(expected)}`, limitMs, async () => (await self.text(target)) === expected);
    },
    // Picks the output folder through its "選択" button (the next scripted dialog answer) and waits until
    // the field shows `folder`.
    async chooseOutputFolder(folder) {
      await self.click({ tag: 'button', text: '選択' });
      await self.waitFor(`the output folder ${folder}`, async () =>
        (await app.evaluate('return document.getElementById("output-folder-input").value')) === folder);
    },
    // Lets the page paint what it has rendered.
    async painted() {
      await app.inPage((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
    },
    // The window's picture as PNG bytes; written to `file` as well when one is given.
    async screenshot(file) {
      await self.painted();
      const png = await windowPicture();
      if (file) writeFileSync(file, png);
      return png;
    },
    // The box of an element in page pixels.
    rect: (selector) =>
      evaluate('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };', selector),
    // The page's current theme.
    theme: () => evaluate('return document.documentElement.dataset.theme'),
  };
  return self;
}

// One program session for the tests of the calling file: started before them with `launch`'s options,
// once the page shows its empty image list, and closed after them. The answer's `app` (the session) and
// `p` (its page) are set when the tests run.
export function pageSession(options) {
  const session = { app: undefined, p: undefined };
  before(async () => {
    session.app = await launch(options);
    session.p = page(session.app);
    await session.p.waitForText('.convert-button', '変換 (0枚)');
  });
  after(async () => {
    await session.app?.close();
  });
  return session;
}

// The channels of each PNG colour type this decoder reads: grey, RGB, grey and alpha, RGBA.
const PNG_CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

// The pixels of an 8-bit grey, grey and alpha, RGB or RGBA PNG without interlacing:
// { width, height, channels, data }.
export function decodePng(buffer) {
  const width = buffer.readUInt32BE(16), height = buffer.readUInt32BE(20);
  const [depth, type, interlace] = [buffer[24], buffer[25], buffer[28]];
  const channels = PNG_CHANNELS[type];
  if (depth !== 8 || channels === undefined || interlace !== 0) throw new Error(`unsupported PNG (depth ${depth}, type ${type})`);
  const raw = pngImageData(buffer);
  const stride = width * channels;
  const data = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const left = i >= channels ? data[y * stride + i - channels] : 0;
      const up = y > 0 ? data[(y - 1) * stride + i] : 0;
      const corner = y > 0 && i >= channels ? data[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner, pl = Math.abs(p - left), pu = Math.abs(p - up), pc = Math.abs(p - corner);
        predicted = pl <= pu && pl <= pc ? left : pu <= pc ? up : corner;
      }
      data[y * stride + i] = (line[i] + predicted) & 255;
    }
  }
  return { width, height, channels, data };
}

// The [r, g, b] of a pixel of a decoded picture (a grey is its value three times).
export function rgbAt(picture, col, row) {
  const at = (row * picture.width + col) * picture.channels;
  const d = picture.data;
  return picture.channels < 3 ? [d[at], d[at], d[at]] : [d[at], d[at + 1], d[at + 2]];
}

// The mean brightness (0 to 255) of a box of a decoded picture.
export function meanBrightness(picture, { x, y, width, height }) {
  let sum = 0, count = 0;
  for (let row = Math.ceil(y); row < Math.floor(y + height); ++row) {
    for (let col = Math.ceil(x); col < Math.floor(x + width); ++col) {
      const [r, g, b] = rgbAt(picture, col, row);
      sum += 0.299 * r + 0.587 * g + 0.114 * b;
      ++count;
    }
  }
  return sum / count;
}
