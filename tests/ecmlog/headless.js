// The headless Chromium the report's scripts drive (puppeteer-core, Debian's
// chromium; ECM_CHROMIUM names another): launched over its own pipes, so no
// port is opened, without the browser's own network chatter; and a checking
// script's run around it, which tells "NAME: all checks passed" or the first
// failure (with the page's problems) and exit status 1, and closes the
// browser either way.
'use strict';
const assert = require('node:assert/strict');
const puppeteer = require('puppeteer-core');

function launch(extraArgs) {
  return puppeteer.launch({
    executablePath: process.env.ECM_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    pipe: true,  // no port: the protocol runs over the browser's own pipes
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'].concat(extraArgs || [],
      process.getuid() === 0 ? ['--no-sandbox'] : []),  // Chromium refuses root otherwise
  });
}

// `checks(browser)`, then no problem may have been seen: script errors,
// requests, whatever the checks collect in `problems`.
async function checkedRun(name, problems, checks) {
  const browser = await launch();
  try {
    await checks(browser);
    assert.deepEqual(problems, [], 'no script error and no request');
    console.log(name + ': all checks passed');
  } catch (e) {
    console.error(e.stack || String(e));
    if (problems.length) console.error(problems.join('\n'));
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

// Two frames: the range's listeners run on the next one.
function settle(page) {
  return page.evaluate(function () {
    return new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(done); }); });
  });
}

// A new page at width x height whose script errors, console errors and
// requests beyond `url` itself (and data: addresses) go into `problems`.
async function watchedPage(browser, url, width, height, problems) {
  const page = await browser.newPage();
  page.on('pageerror', function (e) { problems.push('script error: ' + e.message); });
  page.on('console', function (m) { if (m.type() === 'error') problems.push('console error: ' + m.text()); });
  page.on('request', function (r) {
    if (r.url() !== url && !r.url().startsWith('data:')) problems.push('request: ' + r.url());
  });
  await page.setViewport({ width: width, height: height });
  return page;
}

// A report page opened, watched as above, ready and settled.
async function openReport(browser, url, width, height, problems) {
  const page = await watchedPage(browser, url, width, height, problems);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  await settle(page);
  return page;
}

module.exports = {
  launch: launch,
  checkedRun: checkedRun,
  settle: settle,
  watchedPage: watchedPage,
  openReport: openReport,
};
