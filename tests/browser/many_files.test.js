// SPDX-License-Identifier: Apache-2.0
// A folder of 10,000 files: the table holds every one of them, but only the
// rows in view are ever in the document, also after scrolling to the end.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const {execFileSync} = require('node:child_process');
const s = require('./support');

const Files = 10000;

test('10,000 files scroll without a row for each', async t => {
  const why = s.missing() || s.browserMissing();
  if (why) return t.skip(why);
  const folder = s.workFolder('many');
  // Copies, not links: links to one file would be one file many times over.
  const first = path.join(folder, 'f00000.avi');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=16x16:rate=1:duration=1',
                          '-c:v', 'mjpeg', first]);
  for (let i = 1; i < Files; ++i) fs.copyFileSync(first, path.join(folder, 'f' + String(i).padStart(5, '0') + '.avi'));

  const server = await s.serve([folder]);
  const browser = await s.launch();
  t.after(async () => { await browser.close(); s.stop(server); fs.rmSync(folder, {recursive: true, force: true}); });
  const page = await browser.newPage({viewport: {width: 1200, height: 700}});
  // The machine may be busy: a step waits long rather than fail for it.
  page.setDefaultTimeout(300000);
  await page.goto(server.url);
  await page.waitForFunction(n => document.getElementById('status').textContent === n + ' files', Files, {timeout: 600000});

  const rows = () => page.$$eval('#body tr', r => r.length);
  const names = () => page.$$eval('#body span.name', r => r.map(x => x.textContent));
  const top = await rows();
  t.diagnostic(`rows in the document: ${top} of ${Files} at the top`);
  assert.ok(top < 100, top + ' rows in the document');
  assert.strictEqual((await names())[0], 'f00000.avi');

  // To the end, and to the middle: other rows, never more of them.
  await page.$eval('#grid', g => { g.scrollTop = g.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#body span.name')].some(x => x.textContent === 'f09999.avi'),
                              null, {timeout: 300000});
  const end = await rows();
  t.diagnostic(`rows in the document: ${end} at the end`);
  assert.ok(end < 100, end + ' rows in the document at the end');
  await page.$eval('#grid', g => { g.scrollTop = g.scrollHeight / 2; });
  await page.waitForFunction(() => [...document.querySelectorAll('#body span.name')].some(x => x.textContent === 'f05000.avi'),
                              null, {timeout: 300000});
  assert.ok(await rows() < 100, (await rows()) + ' rows in the document in the middle');

  // Sorting and filtering go over all of them.
  await page.fill('#filter', 'f0999');
  await page.waitForFunction(() => document.querySelectorAll('#body span.name').length === 10, null, {timeout: 300000});
  assert.deepStrictEqual((await names()).map(n => n.slice(0, 5)), Array(10).fill('f0999'));
});
