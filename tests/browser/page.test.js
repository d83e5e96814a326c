// SPDX-License-Identifier: Apache-2.0
// The page in a real browser over ffmpeg-made files: sorting, filtering, a
// cell's message before anything is saved, a save that reaches the file and
// leaves its streams as they were, digests with their progress, and the
// second of two tabs refused after the first one saved.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

const rowNames = page => page.$$eval('#body tr td[data-column="name"]', cells => cells.map(c => c.textContent));
const row = (page, name) => page.locator('#body tr').filter({has: page.locator('span.name', {hasText: new RegExp('^' + name.replace('.', '\\.') + '$')})});
const cell = (page, name, column) => row(page, name).locator(`td[data-column="${column}"]`);

async function typeInto(page, name, field, value) {
  await cell(page, name, 'core.' + field).click();
  const input = cell(page, name, 'core.' + field).locator('input');
  await input.fill(value);
  await input.press('Enter');
}

async function open(browser, server) {
  const page = await browser.newPage();
  // The machine may be busy: a step waits long rather than fail for it.
  page.setDefaultTimeout(120000);
  await page.goto(server.url);
  await page.waitForFunction(() => /^\d+ files$/.test(document.getElementById('status').textContent));
  return page;
}

test('the page over a folder of ffmpeg-made files', async t => {
  const why = s.missing() || s.browserMissing();
  if (why) return t.skip(why);
  const folder = s.workFolder('page');
  // Sizes and titles in different orders, so that each sort is seen.
  s.makeAvi(path.join(folder, 'alpha.avi'), 2, 'Second');
  s.makeAvi(path.join(folder, 'beta.avi'), 1, 'Third');
  s.makeAvi(path.join(folder, 'gamma.avi'), 3, 'First');
  const hashes = Object.fromEntries(['alpha', 'beta', 'gamma'].map(n => [n, s.streamHash(path.join(folder, n + '.avi'))]));

  const server = await s.serve([folder]);
  const browser = await s.launch();
  t.after(async () => { await browser.close(); s.stop(server); fs.rmSync(folder, {recursive: true, force: true}); });
  const page = await open(browser, server);

  // The token went into the cookie and out of the address.
  assert.strictEqual(new URL(page.url()).search, '');
  assert.deepStrictEqual(await rowNames(page), ['alpha.avi', 'beta.avi', 'gamma.avi']);
  await page.click('th[data-column="size"]');
  assert.deepStrictEqual(await rowNames(page), ['beta.avi', 'alpha.avi', 'gamma.avi']);
  await page.click('th[data-column="size"]');
  assert.deepStrictEqual(await rowNames(page), ['gamma.avi', 'alpha.avi', 'beta.avi']);
  await page.click('th[data-column="core.INAM"]');
  assert.deepStrictEqual(await rowNames(page), ['gamma.avi', 'alpha.avi', 'beta.avi']);
  await page.fill('#filter', 'third');
  assert.deepStrictEqual(await rowNames(page), ['beta.avi']);
  await page.fill('#filter', '');

  // A column can be hidden and shown again.
  await page.click('#columns summary');
  await page.uncheck('#column-list input[data-column="duration"]');
  assert.strictEqual(await page.locator('th[data-column="duration"]').count(), 0);
  await page.check('#column-list input[data-column="duration"]');
  await page.click('#columns summary');

  // An invalid value: the command line's message at the cell, nothing saved.
  const alpha = path.join(folder, 'alpha.avi');
  const before = fs.readFileSync(alpha);
  await typeInto(page, 'alpha.avi', 'tc_A', 'bad');
  const invalid = cell(page, 'alpha.avi', 'core.tc_A');
  await page.waitForFunction(() => document.querySelector('td.invalid') !== null);
  const message = alpha + ': malformed input, tc_a format must be HH:MM:SS:FF or HH:MM:SS;FF';
  assert.strictEqual(await invalid.getAttribute('title'), message);
  assert.strictEqual(await page.textContent('#cell-message'), message);
  assert.ok(before.equals(fs.readFileSync(alpha)));

  // Valid values, pending until saved, then in the file.
  await typeInto(page, 'alpha.avi', 'tc_A', '01:02:03:04');
  await page.waitForFunction(() => document.querySelector('td.invalid') === null);
  assert.strictEqual(await page.textContent('#cell-message'), '');
  await typeInto(page, 'alpha.avi', 'INAM', 'Edited on the page');
  await page.waitForFunction(() => document.querySelector('td.pending[data-column="core.INAM"]') !== null);
  await row(page, 'alpha.avi').locator('input[type=checkbox]').click();
  await page.click('#save-selected');
  await page.waitForFunction(() => document.querySelector('td[data-column="result"].result-ok') !== null);
  assert.match(await cell(page, 'alpha.avi', 'result').textContent(), /^(in place|rewritten)$/);
  const core = s.outCore(alpha);
  assert.strictEqual(core.tc_A, '01:02:03:04');
  assert.strictEqual(core.INAM, 'Edited on the page');
  assert.strictEqual(s.probeTitle(alpha), 'Edited on the page');
  assert.strictEqual(s.streamHash(alpha), hashes.alpha);

  // The file's panel: streams, fillers and the room left in them, the chunk tree.
  await page.click('#body span.name:text-is("alpha.avi")');
  assert.strictEqual(await page.locator('#detail-streams tr').count(), 3);
  assert.match(await page.textContent('#detail-room'), /can still grow in place by \d+ bytes/);
  await page.click('#detail-trace-load');
  await page.waitForFunction(() => document.getElementById('detail-trace').textContent.includes('AVI '));

  // Digests of all files: generated (as ffmpeg's MD5 of each stream's
  // packets), embedded, then verified, the bar at its end and the summary shown.
  await page.click('#select-shown');
  await page.click('button[data-digest="generate"]');
  await page.waitForFunction(() => document.getElementById('digest-summary').textContent.startsWith('generate'));
  await page.click('#body span.name:text-is("alpha.avi")');
  const generated = await page.$$eval('#detail-streams tr', rows => rows.slice(1).map(r => r.lastChild.textContent));
  assert.deepStrictEqual(generated, s.streamMd5(alpha));
  await page.click('button[data-digest="embed"]');
  await page.waitForFunction(() => document.getElementById('digest-summary').textContent.startsWith('embed'));
  await page.click('button[data-digest="verify"]');
  await page.waitForFunction(() => document.getElementById('digest-summary').textContent.startsWith('MD5 summary'));
  assert.strictEqual(await page.textContent('#digest-summary'), 'MD5 summary: 3 verified, 0 failed, 0 without a stored MD5');
  assert.strictEqual(await page.$eval('#digest-progress', p => p.value === p.max && p.max === 3), true);
  for (const n of ['alpha', 'beta', 'gamma']) assert.strictEqual(s.streamHash(path.join(folder, n + '.avi')), hashes[n]);

  // Export of the selection: the core CSV as --out-core writes it, the core XML.
  const exported = async kind => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(`button[data-export="${kind}"]`)]);
    return {name: download.suggestedFilename(), text: fs.readFileSync(await download.path()).toString()};
  };
  const csv = await exported('csv');
  assert.strictEqual(csv.name, 'korvel-core.csv');
  assert.strictEqual(csv.text.split('\r\n')[0], 'FileName,tc_A,tc_O,rn_A,rn_O,IARL,IART,ICMS,ICMT,ICOP,ICRD,IENG,IGNR,' +
                     'IKEY,IMED,INAM,IPRD,ISBJ,ISFT,ISRC,ISRF,ITCH,ISMP,IDIT,IMIT');
  assert.ok(csv.text.includes('\r\n' + alpha + ',01:02:03:04,'), csv.text);
  const xml = await exported('xml');
  assert.strictEqual((xml.text.match(/<File name=/g) || []).length, 3);
  assert.ok(xml.text.includes('<INAM>Edited on the page</INAM>'), xml.text);

  // Import of a core file: the preview says what --simulate says and changes
  // nothing; applied, the value is in the file.
  const gamma = path.join(folder, 'gamma.avi');
  const coreFile = path.join(path.dirname(folder), path.basename(folder) + '-import.csv');
  fs.writeFileSync(coreFile, 'FileName,INAM\r\n' + gamma + ',Imported title\r\n');
  t.after(() => fs.rmSync(coreFile, {force: true}));
  const gammaBefore = fs.readFileSync(gamma);
  await page.setInputFiles('#import-file', coreFile);
  await page.waitForFunction(() => document.getElementById('import-dialog').open);
  assert.match(await page.textContent('#import-log'), /gamma\.avi: would be modified \(if no simulation\)/);
  assert.ok(gammaBefore.equals(fs.readFileSync(gamma)));
  await page.click('#import-apply');
  await page.waitForFunction(() => document.getElementById('import-log').textContent.includes('Is modified'));
  assert.strictEqual(s.probeTitle(gamma), 'Imported title');
  assert.strictEqual(s.streamHash(gamma), hashes.gamma);
  await page.click('#import-cancel');

  // Two tabs edit one file: the one that saves second is refused, with the
  // save's own message, and its row is read again.
  const first = await open(browser, server), second = await open(browser, server);
  await typeInto(first, 'beta.avi', 'INAM', 'From the first tab');
  await typeInto(second, 'beta.avi', 'INAM', 'From the second tab');
  await first.click('#save-all');
  await first.waitForFunction(() => document.querySelector('td[data-column="result"].result-ok') !== null);
  await second.click('#save-all');
  await second.waitForFunction(() => document.querySelector('td[data-column="result"].result-refused') !== null);
  await second.click('#body span.name:text-is("beta.avi")');
  assert.match(await second.textContent('#detail-result'),
               /refused\n.*beta\.avi: Can not open input file in read\/write mode, file changed since it was read/);
  assert.strictEqual(s.outCore(path.join(folder, 'beta.avi')).INAM, 'From the first tab');
  // Read again: a second try, for this one file, saves over what the first tab saved.
  await second.click('#detail-save');
  await second.waitForFunction(() => document.querySelector('td[data-column="result"].result-ok') !== null);
  assert.strictEqual(s.outCore(path.join(folder, 'beta.avi')).INAM, 'From the second tab');
});
