// The real native dialogs, answered from the keyboard as a user does: each answers its call, and the
// toolkit prints no critical warning (the harness fails the file on one).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launch, makeWork, run, sleep } from './harness.mjs';

const work = makeWork();
let app;

// The user's documents folder, as the desktop names it.
const documents = path.join(work.home, '書類');

before(async () => {
  mkdirSync(documents);
  writeFileSync(path.join(work.home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/書類"\n');
  app = await launch({ work, dialogAnswers: Array(10).fill({ show: true }) });
});

after(async () => {
  await app?.close();
});

// Waits for the visible window of that title, gives it the keyboard as a window manager would (the
// bare X server of the tests gives a new window none) and presses the keys.
async function answerDialog(title, keys) {
  const ids = await run('timeout', ['10', 'xdotool', 'search', '--sync', '--onlyvisible', '--name', `^${title}$`]);
  await run('xdotool', ['windowfocus', '--sync', ids.split('\n')[0]]);
  for (const key of keys) {
    await sleep(300);
    await run('xdotool', ['key', key]);
  }
}

test('an open dialog with no default path opens in the home folder', async () => {
  const file = path.join(work.home, 'a.png');
  writeFileSync(file, '');
  const reply = app.invoke('plugin:dialog|open', { options: {} });
  await answerDialog('開く', ['a', 'period', 'p', 'n', 'g', 'Return']);
  assert.deepEqual(await reply, { ok: true, value: file });
});

test('an open dialog answers the file chosen from its list', async () => {
  const folder = path.join(work.work, 'pictures');
  const picked = path.join(folder, 'picked.png');
  mkdirSync(folder);
  writeFileSync(picked, '');
  const reply = app.invoke('plugin:dialog|open', {
    options: { multiple: true, defaultPath: folder, filters: [{ name: '画像ファイル', extensions: ['png'] }] },
  });
  await answerDialog('開く', ['Down', 'Return']);
  assert.deepEqual(await reply, { ok: true, value: [picked] });
});

test('a folder dialog with no default path opens in the home folder', async () => {
  const reply = app.invoke('plugin:dialog|open', { options: { directory: true } });
  await answerDialog('フォルダを選択', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: work.home });
});

test('a folder dialog answers its folder', async () => {
  const reply = app.invoke('plugin:dialog|open', { options: { directory: true, defaultPath: work.work } });
  await answerDialog('フォルダを選択', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: work.work });
});

test('a folder dialog with no default path then opens where the last one was confirmed', async () => {
  const reply = app.invoke('plugin:dialog|open', { options: { directory: true } });
  await answerDialog('フォルダを選択', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: work.work });
});

test('a save dialog given a bare name opens in the documents folder before any save', async () => {
  const reply = app.invoke('plugin:dialog|save', { options: { defaultPath: 'パレット.pal' } });
  await answerDialog('保存', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: path.join(documents, 'パレット.pal') });
});

test('a save dialog answers the name it was opened with', async () => {
  const target = path.join(work.work, 'palette.pal');
  const reply = app.invoke('plugin:dialog|save', { options: { defaultPath: target } });
  await answerDialog('保存', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: target });
});

test('a save dialog given a bare name then opens where the last one was confirmed', async () => {
  const reply = app.invoke('plugin:dialog|save', { options: { defaultPath: 'パレット.pal' } });
  await answerDialog('保存', ['Return']);
  assert.deepEqual(await reply, { ok: true, value: path.join(work.work, 'パレット.pal') });
});

test('a question answers a yes or no, and a cancelled dialog null', async () => {
  const question = app.invoke('plugin:dialog|ask', { message: '続けますか', title: '確認' });
  await answerDialog('確認', ['Return']);
  const answer = await question;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(typeof answer.value, 'boolean');
  const cancelled = app.invoke('plugin:dialog|open', { options: { defaultPath: work.work } });
  await answerDialog('開く', ['Escape']);
  assert.deepEqual(await cancelled, { ok: true, value: null });
});
