// bench_ecmlog's look at a report page in headless Chromium (puppeteer-core,
// Debian's chromium), in real time: from the start of loading to every chart
// drawn, the JS heap then and the bytes the unpacked columns take, and a zoom
// to one minute a third of the way in: how long until every part of the
// page has followed it, and whether the chart then holds every row. Prints
// one line of JSON.
//
//   node page_in_browser.js PAGE.html   (ECM_CHROMIUM names the browser)
'use strict';
const path = require('node:path');
const { launch } = require('../../tests/ecmlog/headless');

(async function main() {
  const browser = await launch(['--enable-precise-memory-info']);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto('file://' + path.resolve(process.argv[2]));
    await page.waitForSelector('body[data-ready="1"]', { timeout: 120000 });
    const opened = await page.evaluate(function () {
      const b = document.body.dataset;
      return { readyMs: Number(b.drawMs), heapMB: Number(b.jsHeap) / 1e6, unpackedMB: Number(b.unpackedBytes) / 1e6 };
    });
    const zoom = await page.evaluate(async function () {
      const p = window.ecmlogPage, frame = function () { return new Promise(requestAnimationFrame); };
      // A third of the way in: the synthesised drives switch logging off midway.
      const mid = p.whole.min + (p.whole.max - p.whole.min) / 3;
      const start = performance.now();
      p.zoomTo(mid, mid + 60);
      await frame();
      await frame();
      // The figures in view unpack the columns they need first.
      const derived = p.data.columns.map(function (c, i) { return c.kind === 'derived' ? i : -1; });
      await p.load(derived);
      await frame();
      const ms = performance.now() - start;
      const u = p.charts[0], rows = p.rowsInRange();
      return { zoomMs: ms, exact: u.root.parentNode.dataset.exact === '1', minuteRows: rows.to - rows.from,
        heapAfterZoomMB: performance.memory.usedJSHeapSize / 1e6 };
    });
    console.log(JSON.stringify(Object.assign(opened, zoom)));
  } finally {
    await browser.close();
  }
})().catch(function (e) { console.error(e.stack || String(e)); process.exitCode = 1; });
