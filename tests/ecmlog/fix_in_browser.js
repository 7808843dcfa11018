// The fix at the top of the report, in headless Chromium, used as a person
// would with real mouse and key events (puppeteer-core, Debian's chromium):
// at 1400 x 1000 the verdict and the learn-cell table are on the first
// screen; at 390 x 844 (a phone) the table fits without sideways
// scrolling; Tab and Enter, and a click, on "Copy the drive card" put the
// card on the clipboard or select it; the scatter plot coloured by a fuel
// correction draws the rows the table does not count apart. Fails on any
// script error and on any request but the page, and keeps screenshots.
//
//   node fix_in_browser.js PAGE.html ARTIFACT_DIR VERDICT_PATTERN
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { checkedRun, openReport, settle } = require('./headless');

const [pagePath, artifacts, verdictPattern] = process.argv.slice(2);
const pageUrl = 'file://' + path.resolve(pagePath);
const problems = [];

function open(browser, width, height) {
  return openReport(browser, pageUrl, width, height, problems);
}

// Where the copy went: 'clipboard', or 'selected' with the card selected.
async function copied(page) {
  await page.waitForSelector('#copy-card[data-copied]', { timeout: 5000 });
  return page.evaluate(function () {
    const how = document.getElementById('copy-card').dataset.copied || '';
    const card = document.getElementById('card-text').textContent;
    return { how: how, selectedCard: window.getSelection().toString() === card, card: card };
  });
}

async function firstScreen(browser) {
  const page = await open(browser, 1400, 1000);
  const verdict = await page.$eval('#verdict', function (e) {
    const box = e.getBoundingClientRect();
    return { text: e.textContent, bottom: box.bottom, top: box.top };
  });
  assert.match(verdict.text, new RegExp(verdictPattern), 'the verdict names the cell to fix');
  assert.ok(verdict.top >= 0 && verdict.bottom <= 1000, 'the verdict is on the first screen: ' +
    JSON.stringify(verdict));
  const table = await page.$eval('#correction', function (e) {
    const box = e.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, rows: e.tBodies[0].rows.length };
  });
  assert.ok(table.top < 1000, 'the learn-cell table starts on the first screen: ' + JSON.stringify(table));
  assert.ok(table.rows >= 3, 'a row for each learn cell the drive was in');
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-fix-1400.png') });

  // Tab to the copy button, as a keyboard user does, and press Enter.
  let focused = '';
  for (let k = 0; k < 40 && focused !== 'copy-card'; k++) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(function () { return document.activeElement.id; });
  }
  assert.equal(focused, 'copy-card', 'Tab reaches the copy button');
  await page.keyboard.press('Enter');
  await settle(page);
  const byKey = await copied(page);
  assert.ok(byKey.how === 'clipboard' || (byKey.how === 'selected' && byKey.selectedCard),
    'Enter copies the card or selects it: ' + byKey.how);
  assert.match(byKey.card, /^Drive card: /, 'the card is the drive card');
  const widest = Math.max.apply(null, byKey.card.split('\n').map(function (l) { return l.length; }));
  assert.ok(widest <= 80, 'the card is 80 columns at most: ' + widest);

  // The scatter plot, coloured by the coarse correction at first: open-loop rows apart.
  const scatter = await page.$eval('#scatter-chart', function (e) {
    return { colour: e.dataset.colour, notCounted: Number(e.dataset.notCounted),
      legend: e.textContent };
  });
  assert.match(scatter.colour, /Coarse Correction/, 'the scatter is coloured by the coarse correction');
  assert.ok(scatter.notCounted > 0, 'the rows the table does not count are drawn apart');
  assert.match(scatter.legend, /not counted/, 'under their own name in the key');
  await page.close();
}

async function onAPhone(browser) {
  const page = await open(browser, 390, 844);
  const fit = await page.evaluate(function () {
    const table = document.getElementById('correction').getBoundingClientRect();
    return { page: document.documentElement.scrollWidth, right: table.right, left: table.left };
  });
  assert.ok(fit.page <= 390, 'nothing scrolls the page sideways: ' + fit.page);
  assert.ok(fit.left >= 0 && fit.right <= 390, 'the learn-cell table fits: ' + JSON.stringify(fit));
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-fix-390.png') });

  // A tap (a click) on the copy button, scrolled into sight first.
  await page.$eval('#copy-card', function (e) { e.scrollIntoView({ block: 'center' }); });
  const button = await (await page.$('#copy-card')).boundingBox();
  await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
  await settle(page);
  const byClick = await copied(page);
  assert.ok(byClick.how === 'clipboard' || (byClick.how === 'selected' && byClick.selectedCard),
    'a click copies the card or selects it: ' + byClick.how);
  await page.close();
}

checkedRun('fix_in_browser', problems, async function (browser) {
  await firstScreen(browser);
  await onAPhone(browser);
});
