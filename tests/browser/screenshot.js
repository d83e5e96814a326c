// SPDX-License-Identifier: Apache-2.0
// Makes the README's picture of the page: a few ffmpeg-made files, one
// value pending, one refused at its cell, the panel of a file open.
//   node tests/browser/screenshot.js docs/page.png
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

(async () => {
  const folder = s.workFolder('screenshot');
  const titles = ['Harbour at dawn', 'Interview, reel 2', 'Market street', 'Rehearsal', 'Station hall'];
  titles.forEach((title, i) => s.makeAvi(path.join(folder, `tape${i + 1}.avi`), i + 1, title, i % 2 ? '320x240' : '64x48'));
  const server = await s.serve([folder]);
  const browser = await s.launch();
  try {
    const page = await browser.newPage({viewport: {width: 1800, height: 520}});
    await page.goto(server.url);
    await page.waitForFunction(() => /^\d+ files$/.test(document.getElementById('status').textContent));
    const cell = (name, field) => page.locator('#body tr').filter({has: page.locator('span.name', {hasText: name})})
      .locator(`td[data-column="core.${field}"]`);
    const type = async (name, field, value) => {
      await cell(name, field).click();
      await cell(name, field).locator('input').fill(value);
      await cell(name, field).locator('input').press('Enter');
      await page.waitForTimeout(300);
    };
    await page.click('#columns summary');
    for (const column of ['format', 'aformat', 'messages']) await page.uncheck(`#column-list input[data-column="${column}"]`);
    await page.click('#columns summary');
    await type('tape2.avi', 'tc_A', '10:00:00:00');
    await type('tape2.avi', 'INAM', 'Interview, reel 2 (restored)');
    await page.click('#body span.name:text-is("tape2.avi")');
    await type('tape3.avi', 'tc_A', '25:61');
    await page.$eval('#grid', g => { g.scrollLeft = 0; });
    await page.waitForTimeout(300);
    await page.screenshot({path: process.argv[2]});
  } finally {
    await browser.close();
    s.stop(server);
    fs.rmSync(folder, {recursive: true, force: true});
  }
})();
