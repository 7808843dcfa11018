// The report of the synthetic drive (synthetic_drive.h) in headless Chromium,
// driven as a person would with real mouse and key events over the DevTools
// protocol (puppeteer-core, Debian's chromium): drag to zoom, shift-drag and
// the keys to pan, the picker, the scatter plot's columns (one by one, then
// a burst of menu changes in one task), the fuel table's switch, views and
// tooltips, the clock-time axis; then the page at 390 and 1400 px wide. It reads the DOM and the drawn canvases, fails on any script
// error and on any request but the page itself, and keeps screenshots. The
// log itself tells what the charts must show: its every peak over the whole
// drive, and in a one-minute zoom its every row at its logged value.
//
//   node report_in_browser.js PAGE.html ARTIFACT_DIR LOG.CSV   (ECM_CHROMIUM names the browser)
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { checkedRun, openReport, settle } = require('./headless');

const fs = require('node:fs');
const [pagePath, artifacts, logPath] = process.argv.slice(2);
const pageUrl = 'file://' + path.resolve(pagePath);
const problems = [];

// Pixels of a canvas close to a colour, counted in the page.
async function pixelsNear(page, canvasSelector, rgb) {
  return page.evaluate(function (selector, rgb) {
    const canvas = document.querySelector(selector);
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (Math.abs(pixels[i] - rgb[0]) < 12 && Math.abs(pixels[i + 1] - rgb[1]) < 12 &&
          Math.abs(pixels[i + 2] - rgb[2]) < 12 && pixels[i + 3] > 200) n++;
    }
    return n;
  }, canvasSelector, rgb);
}

async function view(page) {
  return page.evaluate(function () {
    return { from: Number(document.body.dataset.viewFrom), to: Number(document.body.dataset.viewTo) };
  });
}

// The number-only text of a node.
async function text(page, selector) {
  return page.$eval(selector, function (e) { return e.textContent; });
}

function open(browser, width, height) {
  return openReport(browser, pageUrl, width, height, problems);
}

// The first chart's plot area, scrolled into the window.
async function firstPlot(page) {
  await page.$eval('.chart', function (e) { e.scrollIntoView({ block: 'center' }); });
  return (await page.$('.chart .u-over')).boundingBox();
}

async function zoomAndPan(page) {
  const whole = await view(page);
  const over = await firstPlot(page);
  const timeAt = function (x, range) { return range.from + (x - over.x) / over.width * (range.to - range.from); };

  // Drag across the first chart: every part follows the range.
  const x1 = over.x + over.width * 0.25, x2 = over.x + over.width * 0.5, y = over.y + over.height / 2;
  await page.mouse.move(x1, y);
  await page.mouse.down();
  await page.mouse.move(x2, y, { steps: 8 });
  await page.mouse.up();
  await settle(page);
  const zoomed = await view(page);
  assert.ok(Math.abs(zoomed.from - timeAt(x1, whole)) < 1.5, 'zoom starts where the drag did: ' + JSON.stringify(zoomed));
  assert.ok(Math.abs(zoomed.to - timeAt(x2, whole)) < 1.5, 'zoom ends where the drag did: ' + JSON.stringify(zoomed));
  const scales = await page.evaluate(function () {
    return window.ecmlogPage.charts.map(function (c) { return [c.scales.x.min, c.scales.x.max]; });
  });
  scales.forEach(function (s) { assert.deepEqual(s, scales[0], 'every chart shows the same range'); });

  // The figures in view, the fuel table, the scatter plot and the histogram follow.
  const inViewMax = Number(await text(page, '#value-ranges tr[data-column] td.in-view:nth-of-type(7)'));
  assert.ok(Number.isFinite(inViewMax), 'a figure in view');
  assert.match(await text(page, '#view-range'), /s – .* s/);
  const counted = await text(page, '#fuel-counted');
  const countedRows = Number(counted.split(' ')[0]);
  const cellSamples = await page.$$eval('#fuel-table td[data-rpm-cell]', function (cells) {
    return cells.reduce(function (n, td) { return n + Number(td.dataset.samples); }, 0);
  });
  assert.equal(cellSamples, countedRows, 'the cells hold the rows counted in view: ' + counted);
  const histogramSeconds = Number(await page.$eval('#histogram-chart', function (e) { return e.dataset.seconds; }));
  assert.ok(histogramSeconds <= zoomed.to - zoomed.from + 0.5 && histogramSeconds > (zoomed.to - zoomed.from) * 0.8,
    'the histogram counts the time in view: ' + histogramSeconds);

  // Shift and drag pans by as much time as the mouse moved; the span stays.
  const perPixel = (zoomed.to - zoomed.from) / over.width;
  await page.keyboard.down('Shift');
  await page.mouse.move(x2, y);
  await page.mouse.down();
  await page.mouse.move(x1, y, { steps: 8 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await settle(page);
  const panned = await view(page);
  assert.ok(Math.abs(panned.from - (zoomed.from + (x2 - x1) * perPixel)) < 0.5, 'panned right: ' + JSON.stringify(panned));
  assert.ok(Math.abs(panned.to - panned.from - (zoomed.to - zoomed.from)) < 0.01, 'the span kept');

  // The left arrow pans back a fifth of the view.
  await page.focus('#chart-list');
  await page.keyboard.press('ArrowLeft');
  await settle(page);
  const keyed = await view(page);
  assert.ok(Math.abs(keyed.from - (panned.from - (panned.to - panned.from) / 5)) < 0.01, 'arrow key pans');

  // A double-click shows the whole drive again.
  await page.mouse.click(x1, y, { count: 2 });
  await settle(page);
  assert.deepEqual(await view(page), whole, 'double-click zooms out');
  return whole;
}

// The log's rows as [elapsed, value of field `field`], read as ecmlink writes
// them: a preamble, the heading, then rows, with an empty line at each break.
function loggedRows(field) {
  return fs.readFileSync(logPath, 'latin1').split(/\r?\n/).slice(2).filter(function (line) {
    return line.length > 0;
  }).map(function (line) {
    const fields = line.split(',');
    return [Number(fields[0]), Number(fields[field])];
  });
}

// The first chart (engine speed) over the whole drive keeps the log's least
// and greatest; zoomed to a minute it holds each row of the minute at its
// logged time and value, and the legend reads the row under the cursor.
async function everySampleInAMinute(page) {
  const column = await page.evaluate(function () { return window.ecmlogPage.data.charts[0].columns[0]; });
  const logged = loggedRows(column + 1);
  const chartPoints = function () {
    return page.evaluate(function () {
      const u = window.ecmlogPage.charts[0];
      return { xs: Array.from(u.data[0]), ys: Array.from(u.data[1]), exact: u.root.parentNode.dataset.exact };
    });
  };
  const whole = await chartPoints();
  assert.equal(whole.exact, '0', 'the whole drive is more rows than pixels: ' + whole.xs.length);
  const values = logged.map(function (r) { return r[1]; });
  const shown = whole.ys.filter(function (v) { return v != null; });
  assert.equal(Math.max.apply(null, shown), Math.max.apply(null, values), 'the highest peak kept');
  assert.equal(Math.min.apply(null, shown), Math.min.apply(null, values), 'the lowest kept');

  const from = 100.5, to = from + 60;
  await page.evaluate(function (from, to) { window.ecmlogPage.zoomTo(from, to); }, from, to);
  await settle(page);
  const minute = await chartPoints();
  assert.equal(minute.exact, '1', 'a minute is every row');
  const inMinute = logged.filter(function (r) { return r[0] >= from && r[0] <= to; });
  const drawn = minute.xs.map(function (x, k) { return [x, minute.ys[k]]; }).filter(function (p) {
    return p[0] >= from && p[0] <= to;
  });
  assert.ok(inMinute.length > 500, 'a minute of rows: ' + inMinute.length);
  assert.deepEqual(drawn, inMinute, 'every row of the minute at its logged time and value');

  // The legend under the cursor: the value logged at the row there.
  const over = await firstPlot(page);
  await page.mouse.move(over.x + over.width / 2, over.y + over.height / 2);
  await settle(page);
  const legend = await page.evaluate(function () {
    const u = window.ecmlogPage.charts[0];
    return [u.data[0][u.cursor.idx], u.root.querySelector('.u-series:nth-child(2) .u-value').textContent];
  });
  const row = logged.find(function (r) { return r[0] === legend[0]; });
  assert.ok(row, 'the cursor is on a logged row: ' + legend);
  assert.equal(Number(legend[1]), row[1], 'the legend reads the logged value');
  await page.keyboard.press('0');
  await settle(page);
}

async function markersAndUnits(page) {
  // The drive's events: the loop closing (green lines) drawn on the charts.
  assert.ok(Number(await page.$eval('body', function (b) { return b.dataset.events; })) >= 10, 'events listed');
  assert.ok(await pixelsNear(page, '.chart canvas', [0x2a, 0x9d, 0x3a]) > 50, 'loop-closed markers drawn');
  assert.ok(await pixelsNear(page, '.chart canvas', [0x8e, 0x44, 0xad]) > 20, 'the trouble code drawn');
  assert.match(await text(page, '#event-list'), /Malf2 \(byte 4\) = 4: unknown byte4 b3/);
  const labels = await page.evaluate(function () {
    return window.ecmlogPage.charts.map(function (c) { return c.axes[1].label; });
  });
  assert.deepEqual(labels.slice(0, 3), ['RPM', '%', 'g/s'], 'units on the axes');

  // Clock time on the axis: the legend reads the moment under the cursor.
  await page.select('#time-axis', 'clock');
  const over = await firstPlot(page);
  await page.mouse.move(over.x + over.width / 2, over.y + over.height / 2);
  await settle(page);
  assert.match(await text(page, '.chart .u-legend .u-series:first-child .u-value'), /^10:0\d:\d\d$/);
  await page.select('#time-axis', 'elapsed');
  await page.mouse.move(over.x + over.width / 3, over.y + over.height / 2);
  await settle(page);
  assert.match(await text(page, '.chart .u-legend .u-series:first-child .u-value'), /^\d+(\.\d+)? s$/);

  // A click on an event zooms to it.
  await page.click('#event-list tr.event.malfunction');
  await settle(page);
  const near = await view(page);
  assert.ok(near.from < 205.1 && near.to > 205 && near.to - near.from <= 12, 'zoomed to the event: ' + JSON.stringify(near));
  await page.keyboard.press('0');
  await settle(page);
}

async function fuelTable(page) {
  // Warm closed-loop rows only: the lean cells stand out, the rest near 128.
  const cells = await page.$$eval('#fuel-table td.cell:not(.few)', function (tds) {
    return tds.map(function (td) { return [Number(td.dataset.rpmCell), Number(td.dataset.airCell), Number(td.dataset.coarse)]; });
  });
  const lean = cells.filter(function (c) { return c[2] > 133; });
  assert.ok(lean.length >= 2, 'lean cells: ' + JSON.stringify(cells));
  lean.forEach(function (c) { assert.ok(c[0] >= 5 && c[0] <= 6 && c[1] >= 4 && c[1] <= 5, 'lean only in its region: ' + c); });
  const closedOnly = Number((await text(page, '#fuel-counted')).split(' ')[0]);

  // The switch (a real click) counts every row, open loop and warm-up too.
  await page.click('#fuel-all');
  await settle(page);
  const every = await text(page, '#fuel-counted');
  assert.ok(Number(every.split(' ')[0]) > closedOnly * 1.3, 'every row counted: ' + every);
  assert.equal(every.split(' ')[0], every.split(' ')[2], 'all of them: ' + every);
  await page.click('#fuel-all');
  await settle(page);

  // A cell's tooltip, and its tap, give mean, spread and samples.
  const cell = await page.$('#fuel-table td.cell:not(.few)');
  const title = await cell.evaluate(function (td) { return td.title; });
  assert.match(title, /^fine \d+\.\d ± \d+\.\d, coarse \d+\.\d ± \d+\.\d, \d+ samples$/);
  await cell.click();
  assert.equal(await text(page, '#fuel-detail'), title);
  assert.ok(await page.$$eval('#fuel-table td.few small', function (s) { return s.length; }) > 0, 'thin cells show their count');

  // The learn-cell view.
  await page.click('input[name="fuel-view"][value="learn"]');
  assert.equal(await page.$eval('#fuel-grid-box', function (e) { return e.hidden; }), true);
  assert.equal(await page.$eval('#fuel-learn-box', function (e) { return e.hidden; }), false);
  assert.ok(await page.$$eval('#fuel-learn td.cell', function (s) { return s.length; }) >= 4, 'learn cells shown');
  await page.click('input[name="fuel-view"][value="grid"]');
}

async function pickerAndScatter(page) {
  // The picker lists the column whose name holds markup as text; the chart it
  // adds has that text as its title, and no element was made of it.
  const odd = await page.$$eval('#column-picker option', function (options) {
    const o = options.find(function (o) { return o.textContent.indexOf('<b>') >= 0; });
    return o ? [o.value, o.textContent] : null;
  });
  assert.ok(odd, 'the odd column is offered');
  await page.select('#column-picker', odd[0]);
  await page.click('#add-chart');
  await settle(page);
  const titles = await page.$$eval('.chart .u-title', function (t) { return t.map(function (e) { return e.textContent; }); });
  assert.equal(titles[titles.length - 1], odd[1]);
  assert.equal(await page.$$eval('#chart-list b, #chart-list img', function (e) { return e.length; }), 0, 'markup stays text');

  // The scatter plot: air flow across, engine speed up, coloured by the coarse
  // correction as the fuel table is; the lean region's points (138) in red.
  const lean = [226, 54, 54];  // hsl(0, 75%, 55%): 10 above neutral
  const box = '#scatter-chart';
  const first = await page.$eval(box, function (e) { return Object.assign({}, e.dataset); });
  assert.match(first.x, /Air Flow/);
  assert.match(first.y, /Engine Speed/);
  assert.match(first.colour, /Coarse Correction/);
  assert.ok(Number(first.points) > 2000, 'every row a point: ' + first.points);
  assert.ok(await pixelsNear(page, box + ' canvas', lean) > 100, 'lean points in red');
  // Another column up (chosen with the keyboard in the select): drawn again.
  await page.focus('#scatter-y');
  await page.select('#scatter-y', await page.$$eval('#scatter-y option', function (options) {
    return options.find(function (o) { return /Throttle Position/.test(o.textContent); }).value;
  }));
  await settle(page);
  const second = await page.$eval(box, function (e) { return Object.assign({}, e.dataset); });
  assert.match(second.y, /Throttle Position/);
  assert.ok(await pixelsNear(page, box + ' canvas', lean) > 100, 'drawn again');
  // And the histogram of another column.
  await page.select('#histogram-column', await page.$$eval('#histogram-column option', function (options) {
    return options.find(function (o) { return /Coolant Temperature/.test(o.textContent); }).value;
  }));
  await settle(page);
  assert.match(await page.$eval('#histogram-chart', function (e) { return e.dataset.column; }), /Coolant/);
  assert.ok(await pixelsNear(page, '#histogram-chart canvas', [0x1f, 0x6f, 0xb4]) > 50, 'bars drawn');
}

// A burst: every plot menu changed, some twice, and the view zoomed, all in
// one task, to columns no part has unpacked yet, so each change's columns
// are still unpacking when the next comes. Each plot ends drawn with the
// columns its menus hold last, and nothing throws on the way.
async function burstOfPicks(page) {
  const picks = await page.evaluate(function () {
    const loaded = window.ecmlogPage.data.decoded;
    const menus = ['scatter-x', 'scatter-y', 'scatter-colour', 'histogram-column'].map(function (id) {
      return document.getElementById(id);
    });
    const fresh = Array.from(menus[0].options).map(function (o) { return Number(o.value); })
      .filter(function (i) { return !loaded.has(i); }).reverse();
    const last = [];
    menus.forEach(function (menu, k) {
      [fresh[2 * k], fresh[2 * k + 1]].forEach(function (index) {
        menu.value = String(index);
        menu.dispatchEvent(new Event('change'));
      });
      last.push(window.ecmlogPage.data.columns[fresh[2 * k + 1]].name);
    });
    window.ecmlogPage.setRange(window.ecmlogPage.whole.min, window.ecmlogPage.whole.max / 2);
    return { last: last, fresh: fresh.length };
  });
  assert.ok(picks.fresh >= 8, 'columns not yet unpacked: ' + picks.fresh);
  await page.waitForFunction(function (x, y, colour, column) {
    const scatter = document.getElementById('scatter-chart').dataset;
    const histogram = document.getElementById('histogram-chart').dataset;
    return scatter.x === x && scatter.y === y && scatter.colour === colour && histogram.column === column;
  }, { timeout: 10000 }, ...picks.last);
  await settle(page);
  assert.equal(await page.evaluate(function () { return window.ecmlogErrors.join(' | '); }), '');
}

// Nothing wider than the screen; every chart the width of the page; the fuel
// table in its own box, which scrolls on a phone and holds it whole at 1400.
async function layout(browser, width, shot) {
  const page = await open(browser, width, 900);
  const sizes = await page.evaluate(function () {
    const box = document.getElementById('fuel-grid-box');
    return {
      page: document.documentElement.scrollWidth,
      list: document.getElementById('chart-list').clientWidth,
      charts: Array.from(document.querySelectorAll('.chart .uplot, .plot .uplot')).map(function (u) { return u.getBoundingClientRect().width; }),
      box: box.clientWidth,
      table: box.scrollWidth,
    };
  });
  assert.ok(sizes.page <= width, width + ' px: the page scrolls sideways: ' + JSON.stringify(sizes));
  sizes.charts.forEach(function (w) { assert.ok(Math.abs(w - sizes.list) <= 1, width + ' px: a chart as wide as the page: ' + JSON.stringify(sizes)); });
  assert.ok(sizes.list >= width - 34, width + ' px: the charts take the page width: ' + JSON.stringify(sizes));
  if (width >= 600) assert.ok(sizes.table <= sizes.box, 'the whole table fits: ' + JSON.stringify(sizes));
  // On a phone, the rows and columns with no samples are hidden and counted;
  // every row and column left in sight holds some; at 1400 every one shows.
  const grid = await page.evaluate(function () {
    const shown = function (e) { return getComputedStyle(e).display !== 'none'; };
    const samples = function (tds) { return tds.reduce(function (n, td) { return n + Number(td.dataset.samples); }, 0); };
    const rows = Array.from(document.querySelectorAll('#fuel-table tr[data-rpm-cell]'));
    const columns = Array.from(document.querySelectorAll('#fuel-table th[data-air-cell]'));
    const inColumn = function (th) { return Array.from(document.querySelectorAll('#fuel-table td[data-air-cell="' + th.dataset.airCell + '"]')); };
    const note = document.getElementById('fuel-hidden');
    return {
      rows: rows.length, columns: columns.length,
      hiddenRows: rows.filter(function (tr) { return !shown(tr); }).map(function (tr) { return samples(Array.from(tr.querySelectorAll('td'))); }),
      shownRows: rows.filter(shown).map(function (tr) { return samples(Array.from(tr.querySelectorAll('td'))); }),
      hiddenColumns: columns.filter(function (th) { return !shown(th); }).map(function (th) { return samples(inColumn(th)); }),
      shownColumns: columns.filter(shown).map(function (th) { return samples(inColumn(th)); }),
      cellsShownInHiddenColumns: columns.filter(function (th) { return !shown(th); }).reduce(function (n, th) { return n + inColumn(th).filter(shown).length; }, 0),
      note: shown(note) ? note.textContent : '', noteRows: Number(note.dataset.rows), noteColumns: Number(note.dataset.columns),
    };
  });
  const facts = width + ' px: ' + JSON.stringify(grid);
  if (width < 600) {
    assert.ok(grid.hiddenRows.length > 0, 'the drive leaves some rows empty: ' + facts);
    assert.equal(grid.hiddenRows.length, grid.noteRows, facts);
    assert.equal(grid.hiddenColumns.length, grid.noteColumns, facts);
    grid.hiddenRows.concat(grid.hiddenColumns).forEach(function (n) { assert.equal(n, 0, 'only empty ones hidden: ' + facts); });
    grid.shownRows.concat(grid.shownColumns).forEach(function (n) { assert.ok(n > 0, 'no empty one left: ' + facts); });
    assert.equal(grid.cellsShownInHiddenColumns, 0, facts);
    assert.match(grid.note, new RegExp('^On this narrow screen, ' + grid.noteRows + ' rows'), facts);
  } else {
    assert.equal(grid.shownRows.length, grid.rows, facts);
    assert.equal(grid.shownColumns.length, grid.columns, facts);
    assert.equal(grid.note, '', facts);
  }
  await page.screenshot({ path: path.join(artifacts, shot), fullPage: true });
  await page.close();
}

checkedRun('report_in_browser', problems, async function (browser) {
  const page = await open(browser, 1280, 900);
  await page.evaluate(function () { document.body.dataset.checked = 'started'; });
  await zoomAndPan(page);
  await everySampleInAMinute(page);
  await markersAndUnits(page);
  await fuelTable(page);
  await pickerAndScatter(page);
  await burstOfPicks(page);
  await page.close();
  await layout(browser, 390, 'ecmlog-report-390.png');
  await layout(browser, 1400, 'ecmlog-report-1400.png');
});
