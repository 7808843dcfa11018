// The screenshots in docs/images, taken from a report in headless Chromium
// (puppeteer-core, Debian's chromium): the top of the page, the fuel-trim
// table and the scatter plot at 1400 px wide, and the charts on a 390 px phone.
//
//   node report_screenshots.js PAGE.html OUT_DIR   (ECM_CHROMIUM names the browser)
'use strict';
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [pagePath, out] = process.argv.slice(2);

async function open(browser, width, height) {
  const page = await browser.newPage();
  page.on('pageerror', function (e) { throw e; });
  await page.setViewport({ width: width, height: height });
  await page.goto('file://' + path.resolve(pagePath));
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  return page;
}

(async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.ECM_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    pipe: true,
    args: ['--disable-gpu'].concat(process.getuid() === 0 ? ['--no-sandbox'] : []),
  });
  try {
    const top = await open(browser, 1280, 1900);
    await top.screenshot({ path: path.join(out, 'ecmlog-report.png') });
    await top.close();

    const wide = await open(browser, 1400, 900);
    await (await wide.$('#fuel')).screenshot({ path: path.join(out, 'ecmlog-fuel-table.png') });
    await (await wide.$('#scatter')).screenshot({ path: path.join(out, 'ecmlog-scatter.png') });
    await wide.close();

    const phone = await open(browser, 390, 844);
    await phone.$eval('#charts', function (e) { e.scrollIntoView(); });
    await phone.screenshot({ path: path.join(out, 'ecmlog-phone.png') });
    await phone.close();
  } catch (e) {
    console.error(e.stack || String(e));
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
