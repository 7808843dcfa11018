// ecmlog report, the time charts: stacked uPlot charts on one time axis. The
// cursor and the zoom are shared (drag to zoom, double-click to zoom out);
// shift and drag, or the arrow keys, pan; + and − zoom. Each chart is given
// only the range in view (page.pointsInView), so a day's drive draws at once
// and no peak is lost; the legends read the row under the cursor. The events
// are drawn on every chart, and the axis shows elapsed seconds or clock time.
// When every chart has been drawn, <body> gets data-ready="1" and the figures
// tests read.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  const palette = ['#1f6fb4', '#d2461e', '#2a9d3a', '#8e44ad', '#b8860b', '#c0392b'];
  const list = document.getElementById('chart-list');
  const body = document.body;
  const chartHeight = 160;

  // How each kind of event is drawn: a line at a moment, a band over a span.
  const markers = {
    'loop-closed': { colour: '#2a9d3a', label: 'loop closed' },
    'loop-opened': { colour: '#e67e22', label: 'loop opened' },
    'power-enrichment': { colour: 'rgba(210,70,30,0.18)', label: 'power enrichment', band: true },
    'fuel-cut': { colour: 'rgba(31,111,180,0.18)', label: 'fuel cut', band: true },
    'malfunction': { colour: '#8e44ad', label: 'trouble code' },
    'gap': { colour: 'rgba(0,0,0,0.10)', label: 'logging gap', band: true },
  };
  let events = [];

  function drawMarkers(u) {
    const ctx = u.ctx;
    const top = u.bbox.top,
      height = u.bbox.height;
    const left = u.bbox.left,
      right = u.bbox.left + u.bbox.width;
    let drawn = 0;
    ctx.save();
    events.forEach(function (e) {
      const style = markers[e.kind];
      const x0 = u.valToPos(e.at, 'x', true);
      const x1 = style.band ? u.valToPos(e.until, 'x', true) : x0;
      if (x1 < left || x0 > right) return;
      drawn++;
      ctx.fillStyle = style.colour;
      if (style.band) {
        const from = Math.max(left, x0),
          to = Math.min(right, x1);
        ctx.fillRect(from, top, Math.max(1, to - from), height);
      } else {
        ctx.fillRect(Math.round(x0) - 1, top, 2 * (window.devicePixelRatio || 1), height);
      }
    });
    ctx.restore();
    u.root.dataset.markers = String(drawn);
  }

  // A legend's value: the logged one of the row at the cursor's point.
  function rowValue(column) {
    return function (u, v, seriesIndex, index) {
      if (index == null) return '–';
      const t = u.data[0][index],
        row = page.rowAt(t);
      if (row >= page.data.rows || page.data.time[row] !== t) return '–';
      return page.shown(page.values(column)(row));
    };
  }

  const charts = (page.charts = []); // the tests read their scales
  let syncing = false;
  function followZoom(u, key) {
    if (key !== 'x' || syncing) return;
    const min = u.scales.x.min,
      max = u.scales.x.max;
    // uPlot may tell of a scale after it was set: the range already in view is no zoom.
    if (min === page.range.min && max === page.range.max) return;
    syncing = true;
    charts.forEach(function (other) {
      if (other !== u) other.setScale('x', { min: min, max: max });
    });
    syncing = false;
    page.setRange(min, max);
  }
  page.zoomTo = setAll;
  function setAll(min, max) {
    const lo = page.whole.min,
      hi = page.whole.max;
    const span = Math.min(max - min, hi - lo);
    if (!(span > 0) || charts.length === 0) return;
    min = Math.max(lo, Math.min(min, hi - span));
    charts[0].setScale('x', { min: min, max: min + span });
  }

  const drawnOnce = new Set();
  function noteDrawn(u) {
    if (drawnOnce.has(u)) return;
    drawnOnce.add(u);
    if (drawnOnce.size === firstCharts().length && body.dataset.ready !== '1') {
      body.dataset.charts = String(charts.length);
      body.dataset.series = String(
        charts.reduce(function (n, c) {
          return n + c.series.length - 1;
        }, 0),
      );
      body.dataset.points = String(charts[0].data[0].length);
      if (performance.memory) body.dataset.jsHeap = String(performance.memory.usedJSHeapSize);
      body.dataset.unpackedBytes = String(page.unpackedBytes());
      body.dataset.events = String(events.length);
      // From the start of loading the page (navigation), parsing included.
      body.dataset.drawMs = String(Math.round(performance.now()));
      body.dataset.ready = '1';
    }
  }

  // Shift and drag pans: caught before uPlot's own drag-to-zoom sees it.
  function allowPanning(box, chart) {
    box.addEventListener(
      'mousedown',
      function (e) {
        if (!e.shiftKey || e.button !== 0) return;
        e.stopPropagation();
        e.preventDefault();
        const startX = e.clientX,
          min = chart.scales.x.min,
          max = chart.scales.x.max;
        const perPixel = (max - min) / chart.over.clientWidth;
        function move(m) {
          setAll(min - (m.clientX - startX) * perPixel, max - (m.clientX - startX) * perPixel);
        }
        function up() {
          window.removeEventListener('mousemove', move);
          window.removeEventListener('mouseup', up);
        }
        window.addEventListener('mousemove', move);
        window.addEventListener('mouseup', up);
      },
      true,
    );
  }

  function unitsOf(columns) {
    const units = [];
    columns.forEach(function (index) {
      const unit = page.unit(index);
      if (unit && units.indexOf(unit) < 0) units.push(unit);
    });
    return units.join(', ');
  }

  function addChart(title, columns, removable) {
    const box = document.createElement('div');
    box.className = 'chart';
    list.appendChild(box);
    const series = [
      {
        label: 'time',
        value: function (u, v) {
          return page.timeText(v);
        },
      },
    ];
    columns.forEach(function (index, k) {
      series.push({
        label: page.data.columns[index].name,
        stroke: palette[k % palette.length],
        width: 1.25,
        spanGaps: false,
        value: rowValue(index),
      });
    });
    const options = {
      title: title,
      width: page.widthOf(list),
      height: chartHeight,
      cursor: {
        sync: { key: 'drive' },
        drag: { x: true, y: false },
        // A double-click shows the whole drive: the chart holds only the range in view.
        bind: {
          dblclick: function () {
            return function () {
              setAll(page.whole.min, page.whole.max);
              return null;
            };
          },
        },
      },
      scales: { x: { time: false } },
      series: series,
      axes: [
        {
          values: function (u, ticks) {
            return ticks.map(function (t) {
              return page.timeText(t).replace(/ s$/, '');
            });
          },
          label: page.timeMode === 'clock' ? 'clock time' : 'seconds',
          labelSize: 16,
          size: 30,
        },
        { size: 56, label: unitsOf(columns), labelSize: 16 },
      ],
      hooks: { setScale: [followZoom], draw: [drawMarkers, noteDrawn] },
    };
    const points = page.pointsInView(page.data, page.range, page.widthOf(list));
    const chart = new uPlot(options, page.chartData(page.data, columns, points), box);
    chart.ecmColumns = columns;
    box.dataset.series = String(columns.length);
    box.dataset.exact = points.exact ? '1' : '0';
    syncing = true;
    chart.setScale('x', { min: page.range.min, max: page.range.max });
    syncing = false;
    charts.push(chart);
    allowPanning(box, chart);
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

  // The key to the markers, above the charts.
  const key = document.createElement('p');
  key.className = 'marker-key';
  Object.keys(markers).forEach(function (kind) {
    const item = document.createElement('span');
    const swatch = document.createElement('i');
    swatch.style.background = markers[kind].colour;
    item.appendChild(swatch);
    item.appendChild(document.createTextNode(markers[kind].label));
    key.appendChild(item);
  });
  list.parentNode.insertBefore(key, list);

  // A drive shown: its first charts, its events, its columns in the picker.
  const firstCharts = function () {
    return page.data.charts;
  };
  page.needs(function (drive) {
    return drive.charts.reduce(function (all, c) {
      return all.concat(c.columns);
    }, []);
  });
  const picker = document.getElementById('column-picker');
  page.onDrive(function (drive) {
    charts.splice(0).forEach(function (c) {
      c.destroy();
    });
    list.replaceChildren();
    drawnOnce.clear();
    events = drive.events.map(function (e) {
      return { at: e[0], until: e[1], kind: e[2], text: e[3] };
    });
    drive.charts.forEach(function (c) {
      addChart(c.title, c.columns, false);
    });
    page.fillColumnSelect(picker);
  });
  document.getElementById('add-chart').addEventListener('click', function () {
    const index = Number(picker.value);
    page
      .load([index])
      .then(function () {
        addChart(page.data.columns[index].name, [index], true);
      })
      .catch(page.fail);
  });

  // The range in view, to every chart: the rows for it, and the scale.
  page.onRange(function (range) {
    syncing = true;
    const points = page.pointsInView(page.data, range, page.widthOf(list));
    charts.forEach(function (c) {
      c.root.parentNode.dataset.exact = points.exact ? '1' : '0';
      c.batch(function () {
        c.setData(page.chartData(page.data, c.ecmColumns, points), false);
        c.setScale('x', { min: range.min, max: range.max });
      });
    });
    syncing = false;
  });

  // Elapsed seconds or clock time: every chart drawn again with the other axis.
  const axisChoice = document.getElementById('time-axis');
  axisChoice.addEventListener('change', function () {
    page.timeMode = axisChoice.value;
    charts.forEach(function (c) {
      c.axes[0].label = page.timeMode === 'clock' ? 'clock time' : 'seconds';
      c.redraw(false, true);
    });
    page.setRange(page.range.min, page.range.max);
  });

  // Keys: arrows pan by a fifth of the view, + and − zoom about its middle, 0 shows all.
  document.addEventListener('keydown', function (e) {
    const target = e.target.tagName;
    if (target === 'SELECT' || target === 'INPUT' || charts.length === 0) return;
    const x = charts[0].scales.x,
      span = x.max - x.min;
    if (e.key === 'ArrowLeft') setAll(x.min - span / 5, x.max - span / 5);
    else if (e.key === 'ArrowRight') setAll(x.min + span / 5, x.max + span / 5);
    else if (e.key === '+' || e.key === '=') setAll(x.min + span / 4, x.max - span / 4);
    else if (e.key === '-' || e.key === '−') setAll(x.min - span / 2, x.max + span / 2);
    else if (e.key === '0') setAll(page.whole.min, page.whole.max);
    else return;
    e.preventDefault();
  });

  // A click on an event in the list zooms to it, with some time either side.
  document.addEventListener('click', function (e) {
    const row = e.target.closest && e.target.closest('#event-list tr.event');
    if (!row) return;
    const at = Number(row.dataset.at),
      until = Number(row.dataset.until);
    const margin = Math.max(5, (until - at) / 2);
    setAll(at - margin, until + margin);
    list.scrollIntoView({ block: 'start' });
  });

  window.addEventListener('resize', function () {
    charts.forEach(function (c) {
      c.setSize({ width: page.widthOf(list), height: chartHeight });
    });
  });
})();
