// A season's page of two drives in headless Chromium, driven with real
// events (puppeteer-core, Debian's chromium): the fuel-trim table the page
// recounts over every drive is the one ecmlog wrote; the drive picked in the
// choice or the list is the one the summary and charts show, and its own
// table, counted alone, is the one its single page has; the overlay draws
// both drives and zooms. Fails on any script error and on any request.
//
//   node season_in_browser.js SEASON.html SECOND_DRIVE.html ARTIFACT_DIR
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { checkedRun, settle } = require('./headless');

const [seasonPath, secondPath, artifacts] = process.argv.slice(2);
const pageUrl = 'file://' + path.resolve(seasonPath);
const problems = [];

// The samples of every fuel cell as a page's file has them (both views).
function cellsInFile(file) {
  const text = fs.readFileSync(file, 'utf8');
  const fuel = text.slice(text.indexOf('<section id="fuel">'));
  const cells = {};
  const pattern = /data-((?:rpm|learn)-cell="\d+"(?: data-air-cell="\d+")?) data-samples="(\d+)"/g;
  for (let m; (m = pattern.exec(fuel)) !== null;) cells[m[1]] = Number(m[2]);
  return cells;
}
async function cellsShown(page) {
  return page.$$eval('#fuel td[data-samples]', function (tds) {
    const cells = {};
    tds.forEach(function (td) {
      const where = td.dataset.learnCell !== undefined ? 'learn-cell="' + td.dataset.learnCell + '"'
        : 'rpm-cell="' + td.dataset.rpmCell + '" data-air-cell="' + td.dataset.airCell + '"';
      cells[where] = Number(td.dataset.samples);
    });
    return cells;
  });
}
// The cells with samples in `expected` have them in `shown`, the rest none.
function sameCounts(shown, expected, what) {
  Object.keys(shown).forEach(function (where) {
    assert.equal(shown[where], expected[where] || 0, what + ': ' + where);
  });
  assert.ok(Object.values(shown).reduce(function (a, b) { return a + b; }, 0) > 500, what + ': samples');
}

async function waitForDrive(page, k) {
  await page.waitForSelector('body[data-drive="' + k + '"]', { timeout: 10000 });
  await settle(page);
}

checkedRun('season_in_browser', problems, async function (browser) {
  const page = await browser.newPage();
  page.on('pageerror', function (e) { problems.push('script error: ' + e.message); });
  page.on('console', function (m) { if (m.type() === 'error') problems.push('console error: ' + m.text()); });
  page.on('request', function (r) { if (r.url() !== pageUrl) problems.push('request: ' + r.url()); });
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  await settle(page);

  // Every drive counted: the page's recount is ecmlog's table.
  sameCounts(await cellsShown(page), cellsInFile(seasonPath), 'every drive');
  assert.match(await page.$eval('#fuel-counted', function (e) { return e.textContent; }), /every drive$/);

  // The second drive, chosen: its summary and charts; its table alone is its own page's.
  await page.select('#drive-choice', '1');
  await waitForDrive(page, 1);
  assert.match(await page.$eval('[data-drive-part="summary"] .facts', function (e) { return e.textContent; }),
    /Started2026-06-30 10:00:00/);
  const second = await page.evaluate(function () {
    const p = window.ecmlogPage;
    return { whole: p.whole, charts: p.charts.length, own: p.data.charts.length, max: p.charts[0].scales.x.max };
  });
  assert.ok(second.whole.max > 390 && second.charts === second.own && second.own > 0 && second.max === second.whole.max, JSON.stringify(second));
  await page.click('input[name="fuel-rows"][value="shown"]');
  await settle(page);
  sameCounts(await cellsShown(page), cellsInFile(secondPath), 'the second drive alone');
  await page.click('input[name="fuel-rows"][value="every"]');
  await settle(page);
  sameCounts(await cellsShown(page), cellsInFile(seasonPath), 'every drive again');

  // The overlay: both drives, zoomed by a drag, whole again by a double-click.
  const overlay = '#overlay-chart';
  await page.$eval(overlay, function (e) { e.scrollIntoView({ block: 'center' }); });
  assert.equal(await page.$eval(overlay, function (e) { return e.dataset.drives; }), '2');
  const drawn = await page.evaluate(function () {
    const u = window.ecmlogPage.overlay;
    return u.data.slice(1).map(function (ys) { return ys.filter(function (v) { return v != null; }).length; });
  });
  drawn.forEach(function (n) { assert.ok(n > 100, 'each drive drawn: ' + drawn); });
  // Where the first drive's logging was off, its line breaks, though the
  // other drive has points there.
  const inGap = await page.evaluate(function () {
    const u = window.ecmlogPage.overlay, d = window.ecmlogPage.drives[0], at = d.breaks[0];
    const from = d.time[at - 1] - d.whole.min, to = d.time[at] - d.whole.min;
    return u.data[0].map(function (x, i) { return [x, u.data[1][i]]; }).filter(function (p) {
      return p[0] > from && p[0] < to;
    }).map(function (p) { return p[1] === null ? 'null' : String(p[1]); });  // undefined, a point uPlot joins across, stays told apart
  });
  assert.ok(inGap.length > 10, 'the other drive has points in the gap: ' + inGap.length);
  assert.ok(inGap.every(function (v) { return v === 'null'; }), 'no line across the gap: ' + inGap.slice(0, 5));
  const box = await (await page.$(overlay + ' .u-over')).boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.4, y, { steps: 6 });
  await page.mouse.up();
  await new Promise(function (done) { setTimeout(done, 200); });
  const zoomed = await page.$eval(overlay, function (e) { return [Number(e.dataset.from), Number(e.dataset.to)]; });
  assert.ok(zoomed[0] > 50 && zoomed[1] < 200 && zoomed[1] > zoomed[0], 'overlay zoomed: ' + zoomed);
  await page.mouse.click(box.x + box.width * 0.3, y, { count: 2 });
  await new Promise(function (done) { setTimeout(done, 200); });
  assert.equal(await page.$eval(overlay, function (e) { return e.dataset.from; }), '0', 'overlay whole again');

  // A click in the list shows the first drive again.
  await page.click('#drive-list tr.drive[data-drive="0"] td');
  await waitForDrive(page, 0);
  assert.equal(await page.$eval('#drive-choice', function (e) { return e.value; }), '0');
  await page.$eval('#drives', function (e) { e.scrollIntoView(); });
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-season.png') });
  await page.close();
});
