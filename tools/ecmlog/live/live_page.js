// The live page: rows come over server-sent events from ecmlog follow
// --serve; the gauges show the latest of the chosen values, the canvas their
// last minutes, one lane each, with a gap where logging was off. Values
// whose rows have stopped, or whose server is gone, dim and show their age;
// a lost stream is asked for again until the server is back, and a refused
// token says what to open instead.
(function () {
  'use strict';
  const colours = ['#4fc3f7', '#ffb74d', '#81c784', '#e57373', '#ba68c8', '#fff176'];
  const mostShown = 6,
    leastShown = 3;
  let columns = [],
    shown = [],
    troubleNames = [],
    windowSeconds = 120;
  let rows = []; // {t, v, gap}
  let gapNext = false;
  let lastWord = 0; // when the server last said anything
  let lastRowAt = 0; // when the last row was logged, on this page's clock
  const staleAfter = 3000; // ms without a row: the values are old
  let tokenRefused = false; // the server refused the token: nothing more comes
  const byId = (id) => document.getElementById(id);
  // For a reader of the page's DOM (the browser test): script errors counted.
  window.addEventListener('error', () => {
    const root = document.documentElement;
    root.dataset.scriptErrors = String(Number(root.dataset.scriptErrors || 0) + 1);
  });

  function setBadge(id, text, kind) {
    const badge = byId(id);
    badge.textContent = text;
    badge.className = 'badge ' + kind;
  }

  function valueText(value) {
    if (value === null || !isFinite(value)) return '--';
    const size = Math.abs(value);
    return value.toFixed(size >= 100 ? 0 : size >= 10 ? 1 : 2);
  }

  function savedChoice() {
    try {
      const saved = JSON.parse(localStorage.getItem('ecmlog-live-shown') || 'null');
      if (
        Array.isArray(saved) &&
        saved.length >= leastShown &&
        saved.length <= mostShown &&
        saved.every((i) => Number.isInteger(i) && i >= 0 && i < columns.length)
      )
        return saved;
    } catch {
      /* a page opened from another drive's layout: the defaults */
    }
    return null;
  }

  function buildGauges() {
    const gauges = byId('gauges');
    gauges.replaceChildren();
    shown.forEach((index, n) => {
      const gauge = document.createElement('div');
      gauge.className = 'gauge';
      gauge.dataset.column = String(index);
      const name = document.createElement('div');
      name.className = 'name';
      name.textContent = columns[index].name;
      name.title = columns[index].name;
      const value = document.createElement('div');
      value.className = 'value';
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = '--';
      const unit = document.createElement('span');
      unit.className = 'unit';
      unit.textContent = columns[index].unit;
      value.append(number, unit);
      const age = document.createElement('div');
      age.className = 'age';
      const bar = document.createElement('div');
      bar.className = 'bar';
      const fill = document.createElement('div');
      fill.style.background = colours[n % colours.length];
      bar.append(fill);
      gauge.append(name, value, age, bar);
      gauges.append(gauge);
    });
  }

  function buildChoices() {
    const choices = byId('choices');
    choices.replaceChildren();
    columns.forEach((column, index) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = shown.includes(index);
      box.addEventListener('change', () => {
        const next = box.checked ? shown.concat([index]) : shown.filter((i) => i !== index);
        if (next.length < leastShown || next.length > mostShown) {
          box.checked = !box.checked;
          return;
        }
        shown = next;
        localStorage.setItem('ecmlog-live-shown', JSON.stringify(shown));
        buildGauges();
        update();
      });
      label.append(
        box,
        document.createTextNode(column.name + (column.unit ? ' (' + column.unit + ')' : '')),
      );
      choices.append(label);
    });
  }

  function rangeOf(index, from) {
    let low = Infinity,
      high = -Infinity;
    for (const row of rows) {
      if (row.t < from) continue;
      const v = row.v[index];
      if (v === null) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    if (!isFinite(low)) return null;
    if (low === high) {
      low -= 1;
      high += 1;
    }
    return { low, high };
  }

  // Seconds since the last row once the values are old, else null.
  function staleSeconds() {
    if (!lastRowAt) return null;
    const age = Date.now() - lastRowAt;
    const lost = tokenRefused || (lastWord && Date.now() - lastWord > staleAfter);
    return age >= staleAfter || lost ? Math.floor(age / 1000) : null;
  }

  function updateGauges(from) {
    const last = rows.length ? rows[rows.length - 1] : null;
    const stale = staleSeconds();
    for (const gauge of byId('gauges').children) {
      gauge.classList.toggle('stale', stale !== null);
      gauge.querySelector('.age').textContent = stale === null ? '' : stale + ' s ago';
      const index = Number(gauge.dataset.column);
      const value = last ? last.v[index] : null;
      gauge.querySelector('.number').textContent = valueText(value);
      gauge.dataset.value = value === null ? '' : String(value);
      const range = rangeOf(index, from);
      const share = range && value !== null ? (value - range.low) / (range.high - range.low) : 0;
      gauge.querySelector('.bar div').style.width = Math.round(100 * share) + '%';
    }
  }

  function drawChart(from, to) {
    const canvas = byId('chart');
    const scale = window.devicePixelRatio || 1;
    const width = canvas.clientWidth,
      height = canvas.clientHeight;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    const g = canvas.getContext('2d');
    g.scale(scale, scale);
    g.clearRect(0, 0, width, height);
    if (!shown.length) return;
    const lane = height / shown.length;
    g.font = '12px system-ui, sans-serif';
    shown.forEach((index, n) => {
      const top = n * lane,
        colour = colours[n % colours.length];
      const range = rangeOf(index, from);
      g.fillStyle = '#9aa0a6';
      g.fillText(
        columns[index].name +
          (range ? '  ' + valueText(range.low) + ' to ' + valueText(range.high) : ''),
        6,
        top + 14,
      );
      g.strokeStyle = '#2a2f35';
      g.beginPath();
      g.moveTo(0, top + lane - 0.5);
      g.lineTo(width, top + lane - 0.5);
      g.stroke();
      if (!range) return;
      g.strokeStyle = colour;
      g.lineWidth = 1.6;
      g.beginPath();
      let drawing = false;
      for (const row of rows) {
        if (row.t < from) continue;
        const v = row.v[index];
        if (v === null) {
          drawing = false;
          continue;
        }
        const x = ((row.t - from) / (to - from)) * width;
        const y = top + 20 + (1 - (v - range.low) / (range.high - range.low)) * (lane - 26);
        if (drawing && !row.gap) g.lineTo(x, y);
        else g.moveTo(x, y);
        drawing = true;
      }
      g.stroke();
    });
  }

  function updateTrouble() {
    const last = rows.length ? rows[rows.length - 1] : null;
    const note = byId('trouble');
    const set = [];
    if (last) {
      last.trouble.forEach((value, i) => {
        if (!value) return;
        const bits = [];
        for (let bit = 0; bit < 8; bit++) if (value & (1 << bit)) bits.push(bit + 1);
        set.push(
          (troubleNames[i] || 'byte ' + (i + 1)) +
            ': bit' +
            (bits.length > 1 ? 's ' : ' ') +
            bits.join(', '),
        );
      });
    }
    note.hidden = set.length === 0;
    note.textContent = set.length ? 'Trouble code bits set \u2014 ' + set.join('; ') : '';
  }

  function update() {
    const to = rows.length ? rows[rows.length - 1].t : 0;
    const from = to - windowSeconds;
    while (rows.length && rows[0].t < from - 5) rows.shift();
    updateGauges(from);
    drawChart(from, to);
    updateTrouble();
    document.body.dataset.rows = String(rows.length);
  }

  let drawPending = false;
  function updateSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      update();
    });
  }

  // The stream, asked for again while the server is away. The browser asks
  // again by itself after a lost connection; a refusal (a restart with a new
  // token) closes the stream, and the page asks the server why.
  function connect() {
    const source = new EventSource('events' + location.search);
    source.onopen = () => setBadge('connection', 'connected', 'ok');
    source.onerror = () => {
      setBadge('connection', 'reconnecting\u2026', 'bad');
      showStopped();
      if (source.readyState === EventSource.CLOSED) setTimeout(askWhy, 1000);
    };
    source.addEventListener('drive', onDrive);
    source.addEventListener('row', onRow);
    source.addEventListener('off', () => {
      gapNext = true;
    });
    source.addEventListener('state', onState);
  }

  function askWhy() {
    fetch(location.href, { cache: 'no-store' })
      .then((reply) => {
        if (reply.status === 403) return reply.text().then(showRefused);
        connect();
        return null;
      })
      .catch(() => setTimeout(askWhy, 1000));
  }

  function showRefused(text) {
    tokenRefused = true;
    setBadge('connection', 'refused', 'bad');
    setBadge('logging', 'not known', 'warn');
    byId('still').hidden = true;
    showStopped();
    const refused = byId('refused');
    refused.textContent = text.trim();
    refused.hidden = false;
  }

  // No rows coming: the rate is 0 and the values show their age.
  function showStopped() {
    byId('rate').textContent = '0.0 rows/s';
    updateSoon();
  }

  function onDrive(event) {
    const drive = JSON.parse(event.data);
    columns = drive.columns;
    troubleNames = drive.trouble;
    windowSeconds = drive.window;
    rows = [];
    gapNext = false;
    shown = savedChoice() || drive.show.slice(0, mostShown);
    buildGauges();
    buildChoices();
    updateSoon();
  }

  function onRow(event) {
    const row = JSON.parse(event.data);
    if (rows.length && row.t < rows[rows.length - 1].t) rows = [];
    rows.push({ t: row.t, v: row.v, trouble: row.trouble, gap: gapNext });
    lastRowAt = Date.now();
    gapNext = false;
    updateSoon();
  }

  function onState(event) {
    const state = JSON.parse(event.data);
    lastWord = Date.now();
    // The server's word on the last row's age outweighs when it came here.
    if (state.age !== null) lastRowAt = Date.now() - 1000 * state.age;
    byId('refused').hidden = true;
    tokenRefused = false;
    setBadge('connection', 'connected', 'ok');
    setBadge('logging', state.logging, state.logging === 'logging' ? 'ok' : 'warn');
    byId('rate').textContent = state.rate.toFixed(1) + ' rows/s';
    byId('still').hidden = !state.still;
    byId('still').textContent = state.still;
    updateSoon();
  }

  connect();
  // The server speaks every second; three without a word is a lost link.
  setInterval(() => {
    if (tokenRefused) {
      updateSoon();
    } else if (lastWord && Date.now() - lastWord > staleAfter) {
      setBadge('connection', 'no word from the board', 'bad');
      // What the board last said of the log may no longer hold.
      setBadge('logging', 'not known', 'warn');
      const stale = staleSeconds();
      byId('still').hidden = false;
      byId('still').textContent =
        'no word from the board' + (stale === null ? '' : ': the values are ' + stale + ' s old');
      showStopped();
    } else if (staleSeconds() !== null) {
      updateSoon();
    }
  }, 1000);
  window.addEventListener('resize', updateSoon);
})();
