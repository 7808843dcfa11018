// ecmlog report: draws the drive's time charts from the JSON in #drive-data
// with uPlot. One time axis for all: the cursor and the zoom (drag to zoom,
// double-click to zoom out) are shared, each legend shows its values under the
// cursor. When every chart has been drawn, <body> gets data-ready="1" and the
// figures tests read (data-charts, data-series, data-points, data-draw-ms).
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('drive-data').textContent);
  const palette = ['#1f6fb4', '#d2461e', '#2a9d3a', '#8e44ad', '#b8860b', '#c0392b'];
  const list = document.getElementById('chart-list');
  const body = document.body;

  // Columns come value by value ("v") or in runs of [value, count] ("r").
  const decoded = new Map();
  function columnValues(index) {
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
  }

  // The time axis, with one empty point between logging periods: the lines
  // break there instead of joining across the time logging was off.
  const breaks = new Set(data.breaks);
  const xs = [];
  const rowOf = [];
  data.x.forEach(function (x, row) {
    if (breaks.has(row)) {
      xs.push((data.x[row - 1] + x) / 2);
      rowOf.push(-1);
    }
    xs.push(x);
    rowOf.push(row);
  });
  function seriesData(index) {
    const values = columnValues(index);
    return rowOf.map(function (row) { return row < 0 ? null : values[row]; });
  }

  function shown(v) {
    return v == null ? '–' : String(Math.round(v * 1000) / 1000);
  }

  const charts = [];
  let syncing = false;
  function followZoom(u, key) {
    if (key !== 'x' || syncing) return;
    syncing = true;
    const min = u.scales.x.min, max = u.scales.x.max;
    charts.forEach(function (other) { if (other !== u) other.setScale('x', { min: min, max: max }); });
    syncing = false;
  }

  const firstCharts = data.charts.length;
  const drawnOnce = new Set();
  function noteDrawn(u) {
    if (drawnOnce.has(u)) return;
    drawnOnce.add(u);
    if (drawnOnce.size === firstCharts && body.dataset.ready !== '1') {
      body.dataset.charts = String(charts.length);
      body.dataset.series = String(charts.reduce(function (n, c) { return n + c.series.length - 1; }, 0));
      body.dataset.points = String(xs.length);
      // From the start of loading the page (navigation), parsing included.
      body.dataset.drawMs = String(Math.round(performance.now()));
      body.dataset.ready = '1';
    }
  }

  function chartWidth() { return Math.max(480, list.clientWidth - 8); }

  function addChart(title, columns, removable) {
    const box = document.createElement('div');
    box.className = 'chart';
    list.appendChild(box);
    const series = [{ label: 'seconds', value: function (u, v) { return shown(v); } }];
    columns.forEach(function (index, k) {
      series.push({
        label: data.columns[index].name,
        stroke: palette[k % palette.length],
        width: 1.25,
        spanGaps: false,
        value: function (u, v) { return shown(v); },
      });
    });
    const options = {
      title: title,
      width: chartWidth(),
      height: 160,
      cursor: { sync: { key: 'drive' }, drag: { x: true, y: false } },
      scales: { x: { time: false } },
      series: series,
      axes: [{}, { size: 64 }],
      hooks: { setScale: [followZoom], draw: [noteDrawn] },
    };
    const chart = new uPlot(options, [xs].concat(columns.map(seriesData)), box);
    box.dataset.series = String(columns.length);
    if (charts.length > 0) {
      const x = charts[0].scales.x;
      if (x.min != null) chart.setScale('x', { min: x.min, max: x.max });
    }
    charts.push(chart);
    if (removable) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = 'Remove';
      remove.addEventListener('click', function () {
        charts.splice(charts.indexOf(chart), 1);
        chart.destroy();
        box.remove();
      });
      box.insertBefore(remove, box.firstChild);
    }
    return chart;
  }

  data.charts.forEach(function (c) { addChart(c.title, c.columns, false); });

  // The picker: every other column, by kind.
  const picker = document.getElementById('column-picker');
  const groups = { derived: 'Derived values', raw: 'Raw bytes', bit: 'Flag bits' };
  Object.keys(groups).forEach(function (kind) {
    const group = document.createElement('optgroup');
    group.label = groups[kind];
    data.columns.forEach(function (column, index) {
      if (column.kind !== kind) return;
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = column.name;
      group.appendChild(option);
    });
    if (group.children.length > 0) picker.appendChild(group);
  });
  document.getElementById('add-chart').addEventListener('click', function () {
    const index = Number(picker.value);
    addChart(data.columns[index].name, [index], true);
  });

  window.addEventListener('resize', function () {
    charts.forEach(function (c) { c.setSize({ width: chartWidth(), height: 160 }); });
  });
})();
