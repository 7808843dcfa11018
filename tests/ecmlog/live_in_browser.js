// The live page in headless Chromium (puppeteer-core) against a real
// `ecmlog follow --serve` on a log written row by row in real time: values
// live while rows come, dimmed with their age and the rate 0 once they stop,
// live again when they come back; the server restarted with its kept token
// and the open page resuming by itself; restarted with --new-token and the
// old page saying what to open instead. Screenshots go to ARTIFACTS.
//
//   node live_in_browser.js ECMLOG DRIVE.CSV WORKDIR ARTIFACTS PORT
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { checkedRun } = require('./headless');

const [ecmlog, drivePath, workDir, artifacts, port] = process.argv.slice(2);
const problems = [];
const logPath = path.join(workDir, 'ECMLOG.CSV');
const lines = fs.readFileSync(drivePath, 'latin1').split('\n');
const head = lines.slice(0, 2);
const rows = lines.slice(2).filter((l) => l);
let next = 0;
let writer = null;
const children = [];

function writeRows(perSecond) {
  stopRows();
  writer = setInterval(() => fs.appendFileSync(logPath, rows[next++ % rows.length] + '\n', 'latin1'),
    1000 / perSecond);
}
function stopRows() {
  if (writer) clearInterval(writer);
  writer = null;
}

// A served follow; its page's address read from what it prints.
function serve(extra) {
  // A cross build's ecmlog runs behind its emulator (ECMLOG_EMULATOR: its
  // words with ';' between them, empty natively).
  const emulator = (process.env.ECMLOG_EMULATOR || '').split(';').filter((w) => w !== '');
  const args = ['follow', logPath, '--serve', '0.0.0.0:' + port].concat(extra);
  const command = emulator.length > 0 ? emulator[0] : ecmlog;
  const words = emulator.length > 0 ? emulator.slice(1).concat([ecmlog], args) : args;
  const child = childProcess.spawn(command, words, {
    env: Object.assign({}, process.env, { XDG_STATE_HOME: path.join(workDir, 'state') }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.push(child);
  let said = '';
  child.stdout.on('data', (d) => (said += d));
  child.stderr.on('data', (d) => (said += d));
  const token = new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      const found = /token=([0-9a-f]{32})/.exec(said);
      if (found) {
        clearInterval(timer);
        resolve(found[1]);
      }
    }, 50);
    child.on('exit', (code, signal) =>
      reject(new Error('ecmlog ended (' + (signal || code) + '): ' + said)),
    );
  });
  return { child, token };
}
function ended(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.on('exit', resolve);
    child.kill('SIGTERM');
  });
}

const gauges = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('.gauge')).map((g) => ({
      stale: g.classList.contains('stale'),
      age: g.querySelector('.age').textContent,
      value: g.querySelector('.number').textContent,
    })),
  );
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const until = (page, test, seconds, what) =>
  page.waitForFunction(test, { timeout: seconds * 1000, polling: 100 }).catch(() => {
    throw new Error('not within ' + seconds + ' s: ' + what);
  });
const live = () =>
  document.querySelectorAll('.gauge').length > 0 &&
  !document.querySelector('.gauge.stale') &&
  document.getElementById('connection').textContent === 'connected';

checkedRun('live_in_browser', problems, async function (browser) {
  fs.writeFileSync(logPath, head.join('\n') + '\n' + rows.slice(0, 20).join('\n') + '\n', 'latin1');
  next = 20;
  writeRows(12);
  let server = serve([]);
  const token = await server.token;
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844 });
  page.on('pageerror', (e) => problems.push('script error: ' + e.message));
  await page.goto('http://127.0.0.1:' + port + '/?token=' + token);
  await until(page, live, 5, 'the values live');
  await until(page, () => document.getElementById('logging').textContent === 'logging', 5, 'logging');
  assert.match(await text(page, 'rate'), /^1[0-3]\.\d rows\/s$/, 'the rate while rows come');
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-live-logging.png') });

  // Rows stop: within a few seconds the values dim with their age, rate 0.
  stopRows();
  await until(page, () => document.querySelectorAll('.gauge.stale').length > 0, 6, 'dimmed');
  await until(page, () => document.getElementById('rate').textContent === '0.0 rows/s', 4, 'rate 0');
  await new Promise((r) => setTimeout(r, 2000));
  for (const g of await gauges(page)) {
    assert.ok(g.stale, 'every gauge dimmed');
    assert.match(g.age, /^\d+ s ago$/, 'its age shown');
    assert.notEqual(g.value, '--', 'the last value kept');
  }
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-live-stale.png') });
  writeRows(12);
  await until(page, live, 5, 'live again once rows come');

  // The server ends and starts again with its kept token: the page resumes.
  await ended(server.child);
  await until(page, () => document.querySelectorAll('.gauge.stale').length > 0, 6, 'dimmed with no server');
  assert.equal(await text(page, 'rate'), '0.0 rows/s', 'no server: rate 0');
  const noWord = () => document.getElementById('connection').textContent === 'no word from the board';
  await until(page, noWord, 6, 'no word from the board');
  assert.equal(await text(page, 'logging'), 'not known', 'no server: no logging state claimed');
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-live-no-server.png') });
  server = serve([]);
  assert.equal(await server.token, token, 'the kept token');
  const back = Date.now();
  await until(page, live, 5, 'the page resumed by itself');
  console.log('resumed ' + (Date.now() - back) + ' ms after the restart');

  // A new token: the old page is refused and says what to open.
  await ended(server.child);
  server = serve(['--new-token']);
  assert.notEqual(await server.token, token, 'a new token');
  await until(page, () => !document.getElementById('refused').hidden, 8, 'the refusal shown');
  assert.match(await text(page, 'refused'), /The token is missing or old: open the address printed by `ecmlog follow \.\.\. --serve` \(or scan its QR code again\)\./);
  await new Promise((r) => setTimeout(r, 3500)); // past the page's silence check
  assert.equal(await text(page, 'connection'), 'refused', 'still told as refused');
  assert.equal(await text(page, 'logging'), 'not known', 'no logging state claimed');
  for (const g of await gauges(page)) assert.ok(g.stale && /^\d+ s ago$/.test(g.age), 'old values dimmed');
  await page.screenshot({ path: path.join(artifacts, 'ecmlog-live-refused.png') });
}).finally(() => {
  stopRows();
  // Only the servers this script started, by their pid.
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
});
