// The before-and-after page (ecmlog compare BEFORE AFTER -o PAGE.html) in
// headless Chromium, read as a person would with real mouse events
// (puppeteer-core, Debian's chromium): the line of the cell that changed
// significantly, selected with a drag of the mouse from its first cell to its
// last, must read the before, after, change and error that `ecmlog compare`
// prints for the same two drives, and so must every other cell's line; the
// verdict and the PROM IDs must be the text's; at 390 x 844 nothing scrolls
// sideways. Fails on any script error and on any request but the page, and
// keeps screenshots.
//
//   node compare_in_browser.js PAGE.html ARTIFACT_DIR COMPARE.txt
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { checkedRun, watchedPage } = require('./headless');

const [pagePath, artifacts, textPath] = process.argv.slice(2);
const pageUrl = 'file://' + path.resolve(pagePath);
const problems = [];

// The text's table: "  10      +8.2      +3.3      -4.9      0.3  significant".
function textCells(text) {
  const cells = new Map();
  text.split('\n').forEach(function (line) {
    const m = line.match(/^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)(\s+significant)?\s*$/);
    if (m) {
      cells.set(m[1], { before: m[2], after: m[3], change: m[4], error: m[5], significant: !!m[6] });
    }
  });
  return cells;
}

// A line of the page's table as its text ("+8.2 %", "± 0.3") in the text's figures.
function figure(cell) {
  return cell.replace(/ %/g, '').replace(/^± /, '').trim();
}

async function open(browser, width, height) {
  const page = await watchedPage(browser, pageUrl, width, height, problems);
  await page.goto(pageUrl, { waitUntil: 'load' });
  return page;
}

// Drags the mouse from the middle of a row's first cell to its last's: what
// the page lets a person select and copy of that line, cells parted by tabs.
async function selectRow(page, selector) {
  const cells = await page.$$(selector + ' > *');
  const first = await cells[0].boundingBox(), last = await cells[cells.length - 1].boundingBox();
  await page.mouse.move(first.x + 2, first.y + first.height / 2);
  await page.mouse.down();
  await page.mouse.move(last.x + last.width - 2, last.y + last.height / 2, { steps: 6 });
  await page.mouse.up();
  return page.evaluate(function () { return window.getSelection().toString(); });
}

checkedRun('compare_in_browser', problems, async function (browser) {
  const text = fs.readFileSync(textPath, 'utf8');
  const expected = textCells(text);
  const significant = Array.from(expected.keys()).filter(function (c) { return expected.get(c).significant; });
  assert.equal(significant.length, 1, 'the text names one significant cell: ' + text);
  const cell = significant[0];

  const page = await open(browser, 1400, 1000);
  const flagged = await page.$$eval('#correction tbody tr', function (rows) {
    return rows.filter(function (tr) { return /significant/.test(tr.textContent); }).map(function (tr) { return tr.dataset.cell; });
  });
  assert.deepEqual(flagged, [cell], 'the page flags the cell the text does');
  const selected = await selectRow(page, '#correction tr[data-cell="' + cell + '"]');
  const parts = selected.split('\t').map(function (s) { return s.trim(); });
  assert.equal(parts[0], cell, 'the selection starts at the cell: ' + JSON.stringify(selected));
  const want = expected.get(cell);
  assert.deepEqual(parts.slice(1, 5).map(figure), [want.before, want.after, want.change, want.error],
    'the significant line reads as the text: ' + JSON.stringify(selected));
  assert.match(parts[5] || '', /^significant/, 'and says so: ' + JSON.stringify(selected));
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-compare-1400.png') });

  // Every other line too, and nothing the text lacks.
  const rows = await page.$$eval('#correction tbody tr', function (trs) {
    return trs.map(function (tr) {
      return Array.from(tr.children).map(function (c) { return c.textContent; });
    });
  });
  assert.equal(rows.length, expected.size, 'a line for each of the text\'s cells');
  rows.forEach(function (row) {
    const line = expected.get(row[0]);
    assert.ok(line, 'a cell the text has: ' + row[0]);
    if (line.change === '-') return; // a cell only one drive counted
    assert.deepEqual(row.slice(1, 5).map(figure), [line.before, line.after, line.change, line.error],
      'cell ' + row[0] + ' reads as the text');
  });

  const verdict = await page.$eval('#verdict', function (e) { return e.textContent; });
  assert.ok(text.includes('\n' + verdict + '\n'), 'the verdict is the text\'s: ' + verdict);
  const proms = text.match(/PROM ID [^\n]*/g);
  const header = await page.$eval('header .file', function (e) { return e.textContent; });
  assert.equal(proms.length, 2);
  proms.forEach(function (prom) { assert.ok(header.includes(prom), 'the header names ' + prom + ': ' + header); });
  await page.close();

  const phone = await open(browser, 390, 844);
  const widths = await phone.evaluate(function () {
    return { page: document.documentElement.scrollWidth, table: document.getElementById('correction').getBoundingClientRect().right };
  });
  assert.ok(widths.page <= 390 && widths.table <= 390, 'nothing scrolls sideways at 390 px: ' + JSON.stringify(widths));
  await phone.screenshot({ path: path.join(artifacts, 'ecmlog-compare-390.png') });
  assert.equal(await phone.evaluate(function () { return window.ecmlogErrors.join(' | '); }), '');
  await phone.close();
});
