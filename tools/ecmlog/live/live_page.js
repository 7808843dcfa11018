// The live page: rows come over server-sent events from ecmlog follow
// --serve; the gauges show the latest of the chosen values, the canvas their
// last minutes, one lane each, with a gap where logging was off.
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
      const bar = document.createElement('div');
      bar.className = 'bar';
      const fill = document.createElement('div');
      fill.style.background = colours[n % colours.length];
      bar.append(fill);
      gauge.append(name, value, bar);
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

  function updateGauges(from) {
    const last = rows.length ? rows[rows.length - 1] : null;
    for (const gauge of byId('gauges').children) {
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

  const source = new EventSource('events' + location.search);
  source.onopen = () => setBadge('connection', 'connected', 'ok');
  source.onerror = () => setBadge('connection', 'reconnecting\u2026', 'bad');
  source.addEventListener('drive', (event) => {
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
  });
  source.addEventListener('row', (event) => {
    const row = JSON.parse(event.data);
    if (rows.length && row.t < rows[rows.length - 1].t) rows = [];
    rows.push({ t: row.t, v: row.v, trouble: row.trouble, gap: gapNext });
    gapNext = false;
    updateSoon();
  });
  source.addEventListener('off', () => {
    gapNext = true;
  });
  source.addEventListener('state', (event) => {
    const state = JSON.parse(event.data);
    lastWord = Date.now();
    setBadge('connection', 'connected', 'ok');
    setBadge('logging', state.logging, state.logging === 'logging' ? 'ok' : 'warn');
    byId('rate').textContent = state.rate.toFixed(1) + ' rows/s';
    byId('still').hidden = !state.still;
    byId('still').textContent = state.still;
  });
  // The server speaks every second; three without a word is a lost link.
  setInterval(() => {
    if (lastWord && Date.now() - lastWord > 3000)
      setBadge('connection', 'no word from the board', 'bad');
  }, 1000);
  window.addEventListener('resize', updateSoon);
})();
