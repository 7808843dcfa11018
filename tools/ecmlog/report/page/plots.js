// ecmlog report, the scatter plot and the histogram, both over the time range
// in view and both drawn by uPlot: any column across and up, its points
// coloured in bands of a third (air flow, engine speed and the coarse
// correction at first, coloured as the fuel-trim table is), and the seconds
// spent at each value of any column. Where the range holds more points than
// the plot has pixels, one point a pixel of each colour is drawn, which looks
// the same and draws at once.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  // Low to high: blue through green and yellow to red.
  const bandColours = [
    '#3b4cc0',
    '#5d7ce6',
    '#82a6fb',
    '#9ebeff',
    '#f7b89c',
    '#f49a7b',
    '#e7745b',
    '#b40426',
  ];
  const plotHeight = 320;

  // Bands of a column over the whole drive, so that zooming keeps its key: one
  // per value where it has few whole values, else equal steps.
  function bandsOf(index, most) {
    const values = page.values(index);
    let min = Infinity,
      max = -Infinity;
    const distinct = new Set();
    for (let row = 0; row < page.data.rows; row++) {
      const v = values(row);
      if (page.none(v)) continue;
      if (v < min) min = v;
      if (v > max) max = v;
      if (distinct.size <= most) distinct.add(v);
    }
    if (min === Infinity) return { edges: [0, 1], whole: false };
    const whole = distinct.size <= most && Array.from(distinct).every(Number.isInteger);
    if (whole) {
      const sorted = Array.from(distinct).sort(function (a, b) {
        return a - b;
      });
      return { values: sorted, whole: true };
    }
    const edges = [];
    const step = (max - min) / most || 1;
    for (let k = 0; k <= most; k++) edges.push(min + k * step);
    return { edges: edges, whole: false };
  }
  function bandOf(bands, v) {
    if (bands.whole) return bands.values.indexOf(v);
    const n = bands.edges.length - 1;
    const step = bands.edges[1] - bands.edges[0];
    return Math.max(0, Math.min(n - 1, Math.floor((v - bands.edges[0]) / step)));
  }
  function bandLabel(bands, k) {
    if (bands.whole) return String(bands.values[k]);
    return page.shown(bands.edges[k]) + '–' + page.shown(bands.edges[k + 1]);
  }
  function bandCount(bands) {
    return bands.whole ? bands.values.length : bands.edges.length - 1;
  }
  function bandMiddle(bands, k) {
    return bands.whole ? bands.values[k] : (bands.edges[k] + bands.edges[k + 1]) / 2;
  }

  // A band's colour: for a fuel correction as the fuel-trim table colours it,
  // grey at neutral, red above (fuel added), blue below; for any other column
  // along the palette, low to high.
  function bandColour(column, bands, k, n) {
    const rules = page.data.fuel;
    if (column === rules.fine || column === rules.coarse) {
      const off = bandMiddle(bands, k) - rules.neutral;
      const strength = Math.min(Math.abs(off) / rules.fullColourAt, 1);
      if (strength < 0.04) return '#9a9a9a';
      return 'hsl(' + (off >= 0 ? 0 : 215) + ',75%,' + Math.round(80 - 40 * strength) + '%)';
    }
    return bandColours[Math.round((k * (bandColours.length - 1)) / Math.max(1, n - 1))];
  }

  // Rows the fuel-trim table leaves out (open loop, warm-up): coloured by a
  // correction they read 128, which is not neutral but not counted, so they
  // are drawn apart under that name. Null for any other colour column.
  function notCountedTest(ci) {
    const r = page.data.fuel;
    if (ci !== r.fine && ci !== r.coarse) return null;
    const coolant = r.coolant >= 0 ? page.values(r.coolant) : null;
    const status = r.status >= 0 ? page.values(r.status) : null;
    return function (row) {
      if (coolant && !(coolant(row) >= r.warmFrom)) return true;
      return status !== null && (status(row) & r.closedLoopBit) === 0;
    };
  }
  const notCountedColour = '#7b3fa0';

  // --- The scatter plot
  const xPick = document.getElementById('scatter-x');
  const yPick = document.getElementById('scatter-y');
  const cPick = document.getElementById('scatter-colour');
  const scatterBox = document.getElementById('scatter-chart');
  let scatter = null;

  // The least and greatest of a column over rows [from, to).
  function extent(values, from, to) {
    let min = Infinity,
      max = -Infinity;
    for (let row = from; row < to; row++) {
      const v = values(row);
      if (v < min) min = v;
      if (v > max) max = v;
    }
    return { min: min, max: max, span: max > min ? max - min : 1 };
  }

  // Each band's points (and, past the bands, the rows not counted); past a
  // pixel's worth, one a pixel of each band.
  function scatterData(xi, yi, ci, bands, notCounted) {
    const xs = page.values(xi),
      ys = page.values(yi),
      cs = page.values(ci);
    const n = bandCount(bands);
    const facets = [];
    for (let k = 0; k < n + (notCounted ? 1 : 0); k++) facets.push([[], []]);
    const span = page.rowsInRange();
    const width = page.widthOf(scatterBox),
      height = plotHeight;
    const thin = span.to - span.from > (width * height) / 8;
    const ex = extent(xs, span.from, span.to),
      ey = extent(ys, span.from, span.to);
    const taken = thin
      ? facets.map(function () {
          return new Uint8Array(width * height);
        })
      : null;
    let points = 0,
      drawn = 0;
    for (let row = span.from; row < span.to; row++) {
      const x = xs(row),
        y = ys(row),
        c = cs(row);
      if (page.none(x) || page.none(y) || page.none(c)) continue;
      points++;
      const band = notCounted && notCounted(row) ? n : bandOf(bands, c);
      if (thin) {
        const px = Math.min(width - 1, Math.floor(((x - ex.min) / ex.span) * width));
        const py = Math.min(height - 1, Math.floor(((y - ey.min) / ey.span) * height));
        if (taken[band][py * width + px]) continue;
        taken[band][py * width + px] = 1;
      }
      facets[band][0].push(x);
      facets[band][1].push(y);
      drawn++;
    }
    return { facets: facets, points: points, drawn: drawn };
  }

  function drawScatter(columns) {
    const xi = columns[0],
      yi = columns[1],
      ci = columns[2];
    const bands = bandsOf(ci, bandColours.length);
    const n = bandCount(bands);
    const notCounted = notCountedTest(ci);
    const made = scatterData(xi, yi, ci, bands, notCounted);
    const series = [{}];
    for (let k = 0; k < n; k++) {
      const colour = bandColour(ci, bands, k, n);
      series.push({
        label: bandLabel(bands, k),
        stroke: colour,
        fill: colour,
        paths: uPlot.paths.points(),
        points: { show: false, size: 4, width: 0 },
        facets: [
          { scale: 'x', auto: true },
          { scale: 'y', auto: true },
        ],
      });
    }
    if (notCounted) {
      series.push({
        label: 'not counted (open loop, warm-up)',
        stroke: notCountedColour,
        fill: 'rgba(123,63,160,0.15)',
        paths: uPlot.paths.points(),
        points: { show: false, size: 4, width: 0 },
        facets: [
          { scale: 'x', auto: true },
          { scale: 'y', auto: true },
        ],
      });
    }
    if (scatter) scatter.destroy();
    scatter = new uPlot(
      {
        mode: 2,
        title: 'coloured by ' + page.label(ci),
        width: page.widthOf(scatterBox),
        height: plotHeight,
        legend: { live: false },
        cursor: { drag: { x: false, y: false }, points: { show: false } },
        scales: { x: { time: false, auto: true }, y: { auto: true } },
        axes: [
          { label: page.label(xi), labelSize: 16 },
          { label: page.label(yi), labelSize: 16, size: 56 },
        ],
        series: series,
      },
      [null].concat(made.facets),
      scatterBox,
    );
    scatterBox.dataset.points = String(made.points);
    scatterBox.dataset.drawn = String(made.drawn);
    scatterBox.dataset.x = page.data.columns[xi].name;
    scatterBox.dataset.y = page.data.columns[yi].name;
    scatterBox.dataset.colour = page.data.columns[ci].name;
    scatterBox.dataset.bands = String(n);
    scatterBox.dataset.notCounted = notCounted ? String(made.facets[n][0].length) : '';
  }

  // --- The histogram
  const hPick = document.getElementById('histogram-column');
  const histogramBox = document.getElementById('histogram-chart');
  let histogram = null;

  function drawHistogram(columns) {
    const index = columns[0];
    const bands = bandsOf(index, 48);
    const n = bandCount(bands);
    const centres = [],
      seconds = [];
    for (let k = 0; k < n; k++) {
      centres.push(bandMiddle(bands, k));
      seconds.push(0);
    }
    const values = page.values(index);
    const span = page.rowsInRange();
    let total = 0;
    for (let row = span.from; row < span.to; row++) {
      const v = values(row);
      if (page.none(v)) continue;
      const spent = page.rowSeconds(row);
      seconds[bandOf(bands, v)] += spent;
      total += spent;
    }
    if (histogram) histogram.destroy();
    histogram = new uPlot(
      {
        title: 'Seconds at each value of ' + page.label(index),
        width: page.widthOf(histogramBox),
        height: plotHeight * 0.75,
        legend: { show: false },
        cursor: { drag: { x: false, y: false } },
        scales: {
          x: {
            time: false,
            range: function (u, min, max) {
              return padded(min, max, bands);
            },
          },
        },
        axes: [
          { label: page.label(index), labelSize: 16 },
          { label: 'seconds', labelSize: 16, size: 56 },
        ],
        series: [
          {},
          {
            label: 'seconds',
            stroke: '#1f6fb4',
            fill: 'rgba(31,111,180,0.45)',
            paths: uPlot.paths.bars({ size: [0.9, 64] }),
            points: { show: false },
          },
        ],
      },
      [centres, seconds],
      histogramBox,
    );
    histogramBox.dataset.bins = String(n);
    histogramBox.dataset.seconds = String(Math.round(total * 100) / 100);
    histogramBox.dataset.column = page.data.columns[index].name;
  }
  // Half a bar either side, so the end bars are whole.
  function padded(min, max, bands) {
    const step = bands.whole
      ? bands.values.length > 1
        ? (max - min) / (bands.values.length - 1)
        : 1
      : bands.edges[1] - bands.edges[0];
    return [min - step / 2, max + step / 2];
  }

  // A plot and its menus: the columns it shows are those its menus held when
  // they were last unpacked, so a draw (for a new range too) never reads a
  // column still unpacking. In a burst of picks every pick's columns unpack in
  // their own time; a pick the menus have moved on from is not drawn, the
  // last one is once its columns are in.
  function plotOf(menus, draw) {
    let shown = null;
    const picked = function () {
      return menus.map(function (menu) {
        return Number(menu.value);
      });
    };
    menus.forEach(function (menu) {
      menu.addEventListener('change', function () {
        const columns = picked(),
          drive = page.data;
        page
          .load(columns)
          .then(function () {
            if (page.data !== drive || String(picked()) !== String(columns)) return;
            shown = columns;
            draw(columns);
          })
          .catch(page.fail);
      });
    });
    return {
      // A drive's menus just filled: their columns came in with the drive.
      picked: function () {
        shown = picked();
        draw(shown);
      },
      redraw: function () {
        if (shown) draw(shown);
      },
    };
  }
  const scatterPlot = plotOf([xPick, yPick, cPick], drawScatter);
  const histogramPlot = plotOf([hPick], drawHistogram);
  page.onRange(function () {
    scatterPlot.redraw();
    histogramPlot.redraw();
  });
  page.needs(function (drive) {
    const r = drive.fuel;
    return drive.scatter.concat(
      [drive.histogram],
      [r.coolant, r.status].filter(function (i) {
        return i >= 0;
      }),
    );
  });
  page.onDrive(function (drive) {
    page.fillColumnSelect(xPick, drive.scatter[0]);
    page.fillColumnSelect(yPick, drive.scatter[1]);
    page.fillColumnSelect(cPick, drive.scatter[2]);
    page.fillColumnSelect(hPick, drive.histogram);
    scatterPlot.picked();
    histogramPlot.picked();
  });
  window.addEventListener('resize', function () {
    if (scatter) scatter.setSize({ width: page.widthOf(scatterBox), height: plotHeight });
    if (histogram)
      histogram.setSize({ width: page.widthOf(histogramBox), height: plotHeight * 0.75 });
  });
})();
