// Every column of a report, unpacked by the page itself in headless Chromium
// (puppeteer-core, Debian's chromium), against the log it was made from: each
// row's time and every value as logged, whichever way ecmlog packed it. Tells
// which ways the page held, so the test can ask for all of them.
//
//   node columns_in_browser.js PAGE.html LOG.CSV   (a log without raw columns)
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { checkedRun } = require('./headless');

const [pagePath, logPath] = process.argv.slice(2);
const problems = [];

checkedRun('columns_in_browser', problems, async function (browser) {
  const page = await browser.newPage();
  page.on('pageerror', function (e) { problems.push('script error: ' + e.message); });
  await page.goto('file://' + path.resolve(pagePath));
  await page.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
  const unpacked = await page.evaluate(async function () {
    const p = window.ecmlogPage, d = p.data;
    const forms = d.columns.map(function (c) {
      return c.of !== undefined ? 'of' : c.scaled !== undefined ? 'scaled' : c.f64 !== undefined ? 'f64'
        : c.bytes !== undefined ? 'bytes' : 'dict w=' + c.w;
    });
    await p.load(d.columns.map(function (c, i) { return i; }));
    const columns = d.columns.map(function (c, i) {
      const values = p.values(i), out = [];
      for (let row = 0; row < d.rows; row++) out.push(p.none(values(row)) ? null : values(row));
      return out;
    });
    return { forms: forms, time: Array.from(d.time), columns: columns };
  });
  const rows = fs.readFileSync(logPath, 'latin1').split(/\r?\n/).slice(2).filter(function (l) { return l; })
    .map(function (l) { return l.split(',').map(Number); });
  assert.equal(unpacked.time.length, rows.length, 'every row');
  rows.forEach(function (row, r) {
    assert.equal(unpacked.time[r], row[0], 'the time of row ' + r);
    unpacked.columns.forEach(function (values, c) {
      if (values[r] !== row[c + 1]) assert.fail('column ' + c + ' (' + unpacked.forms[c] + ') row ' + r + ': ' + values[r] + ', logged ' + row[c + 1]);
    });
  });
  console.log('forms: ' + Array.from(new Set(unpacked.forms)).sort().join(', '));
});
