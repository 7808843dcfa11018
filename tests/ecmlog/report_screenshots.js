// The screenshots in docs/images, taken from a report in headless Chromium
// (puppeteer-core, Debian's chromium): the top of the page, the fix (the
// fuel correction), the fuel-trim table and the scatter plot at 1400 px wide,
// and the fix and the charts on a 390 px phone; given a season's page too,
// its list of drives and the overlay.
//
//   node report_screenshots.js PAGE.html OUT_DIR [SEASON.html]   (ECM_CHROMIUM names the browser)
'use strict';
const path = require('node:path');
const { launch } = require('./headless');

const [pagePath, out, seasonPath] = process.argv.slice(2);

async function open(browser, width, height, file) {
  const page = await browser.newPage();
  page.on('pageerror', function (e) { throw e; });
  await page.setViewport({ width: width, height: height });
  await page.goto('file://' + path.resolve(file || pagePath));
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  return page;
}

(async function main() {
  const browser = await launch();
  try {
    const top = await open(browser, 1280, 1900);
    await top.screenshot({ path: path.join(out, 'ecmlog-report.png') });
    await top.close();

    const wide = await open(browser, 1400, 900);
    await (await wide.$('#fix')).screenshot({ path: path.join(out, 'ecmlog-fix.png') });
    await (await wide.$('#fuel')).screenshot({ path: path.join(out, 'ecmlog-fuel-table.png') });
    await (await wide.$('#scatter')).screenshot({ path: path.join(out, 'ecmlog-scatter.png') });
    await wide.close();

    const phone = await open(browser, 390, 844);
    await phone.screenshot({ path: path.join(out, 'ecmlog-fix-phone.png') });
    await phone.$eval('#charts', function (e) { e.scrollIntoView(); });
    await phone.screenshot({ path: path.join(out, 'ecmlog-phone.png') });
    await phone.close();

    if (seasonPath) {
      const season = await open(browser, 1280, 900, seasonPath);
      const top = await (await season.$('#drives')).boundingBox();
      const bottom = await (await season.$('#overlay')).boundingBox();
      await season.screenshot({
        path: path.join(out, 'ecmlog-season.png'),
        clip: { x: 0, y: top.y - 8, width: 1280, height: bottom.y + bottom.height - top.y + 16 },
      });
      await season.close();
    }
  } catch (e) {
    console.error(e.stack || String(e));
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
