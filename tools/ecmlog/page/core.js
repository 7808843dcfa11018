// ecmlog report, shared by the page's parts: the drive's data from the JSON in
// #drive-data (columns decoded once), the time axis with one empty point
// between logging periods, the units and labels, and the one time range in
// view: the time charts set it, everything else follows it.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('drive-data').textContent);
  const page = (window.ecmlogPage = { data: data });

  // Columns come value by value ("v") or in runs of [value, count] ("r").
  const decoded = new Map();
  page.values = function (index) {
    if (decoded.has(index)) return decoded.get(index);
    const column = data.columns[index];
    let values = column.v;
    if (!values) {
      values = [];
      for (let i = 0; i < column.r.length; i += 2) {
        for (let k = 0; k < column.r[i + 1]; k++) values.push(column.r[i]);
      }
    }
    decoded.set(index, values);
    return values;
  };

  page.unit = function (index) { return data.columns[index].unit || ''; };
  page.label = function (index) {
    const unit = page.unit(index);
    const name = data.columns[index].name;
    return unit && name.endsWith(unit) ? name : name + (unit ? ' (' + unit + ')' : '');
  };
  page.shown = function (v) {
    return v == null ? '–' : String(Math.round(v * 1000) / 1000);
  };

  // The time axis, with one empty point between logging periods: the lines
  // break there instead of joining across the time logging was off.
  const breaks = new Set(data.breaks);
  page.xs = [];
  page.rowOf = [];
  data.x.forEach(function (x, row) {
    if (breaks.has(row)) {
      page.xs.push((data.x[row - 1] + x) / 2);
      page.rowOf.push(-1);
    }
    page.xs.push(x);
    page.rowOf.push(row);
  });
  page.seriesData = function (index) {
    const values = page.values(index);
    return page.rowOf.map(function (row) { return row < 0 ? null : values[row]; });
  };

  // The seconds each row stands for: up to the next row of its logging
  // period, at most a second (a stall is not time spent at a value).
  page.rowSeconds = data.x.map(function (x, row) {
    const next = row + 1;
    if (next >= data.x.length || breaks.has(next)) return 0;
    return Math.min(1, Math.max(0, data.x[next] - x));
  });

  // The first row at or after `t` (binary search: the times rise).
  page.rowAt = function (t) {
    let lo = 0, hi = data.x.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (data.x[mid] < t) lo = mid + 1; else hi = mid;
    }
    return lo;
  };

  // Elapsed seconds or clock time, for axes, legends and the range shown.
  page.timeMode = 'elapsed';
  page.timeText = function (t) {
    if (t == null) return '–';
    if (page.timeMode !== 'clock' || data.clock == null) return page.shown(t) + ' s';
    const s = ((Math.floor(data.clock + t) % 86400) + 86400) % 86400;
    const two = function (n) { return String(n).padStart(2, '0'); };
    return two(Math.floor(s / 3600)) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  };

  // The range in view; listeners are told once a frame at most.
  const first = data.x.length ? data.x[0] : 0;
  const last = data.x.length ? data.x[data.x.length - 1] : 0;
  page.whole = { min: first, max: last };
  page.range = { min: first, max: last };
  const listeners = [];
  let pending = false;
  page.onRange = function (listener) { listeners.push(listener); };
  page.setRange = function (min, max) {
    if (min == null || max == null) { min = first; max = last; }
    page.range = { min: min, max: max };
    document.body.dataset.viewFrom = String(min);
    document.body.dataset.viewTo = String(max);
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () {
      pending = false;
      listeners.forEach(function (listener) { listener(page.range); });
    });
  };
  // The rows in the range: [from, to).
  page.rowsInRange = function () {
    return { from: page.rowAt(page.range.min), to: page.rowAt(page.range.max + 1e-9) };
  };

  // A <select> of every column, grouped by kind, with `chosen` selected.
  page.fillColumnSelect = function (select, chosen, kinds) {
    const groups = { derived: 'Derived values', raw: 'Raw bytes', bit: 'Flag bits' };
    (kinds || Object.keys(groups)).forEach(function (kind) {
      const group = document.createElement('optgroup');
      group.label = groups[kind];
      data.columns.forEach(function (column, index) {
        if (column.kind !== kind) return;
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = column.name;  // text only: a name with markup stays text
        if (index === chosen) option.selected = true;
        group.appendChild(option);
      });
      if (group.children.length > 0) select.appendChild(group);
    });
  };

  // The width a chart may take: its box's, all of it on a phone.
  page.widthOf = function (element) { return Math.max(200, element.clientWidth); };
})();
