// ecmlog report, a season's page: the drive shown, chosen in the list or the
// choice, and one value of every drive that has it, overlaid on time from each
// one's start, each drive in its own colour (drag to zoom, double-click to
// zoom out). A single drive's page has none of this.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  if (!page.season) return;
  const palette = [
    '#1f6fb4',
    '#d2461e',
    '#2a9d3a',
    '#8e44ad',
    '#b8860b',
    '#c0392b',
    '#16a085',
    '#7f8c8d',
  ];

  // --- The drive shown
  const choice = document.getElementById('drive-choice');
  const listed = document.querySelectorAll('#drive-list tr.drive');
  function showDrive(k) {
    choice.value = String(k);
    page.show(k).catch(page.fail);
  }
  choice.addEventListener('change', function () {
    showDrive(Number(choice.value));
  });
  document.getElementById('drive-list').addEventListener('click', function (e) {
    const row = e.target.closest('tr.drive');
    if (row) showDrive(Number(row.dataset.drive));
  });
  page.onDrive(function (drive) {
    listed.forEach(function (row) {
      row.classList.toggle('shown', Number(row.dataset.drive) === drive.index);
    });
  });

  // --- One value across drives
  const pick = document.getElementById('overlay-column');
  const box = document.getElementById('overlay-chart');
  let chart = null,
    span = null; // span: seconds from each start; null for the longest drive whole
  let drawn = null; // the range the chart was made for
  function columnOf(drive, name) {
    return drive.columns.findIndex(function (c) {
      return c.name === name;
    });
  }
  function draw() {
    const name = pick.selectedOptions[0].textContent;
    const drives = page.drives.filter(function (d) {
      return columnOf(d, name) >= 0;
    });
    Promise.all(
      drives.map(function (d) {
        return page.load([columnOf(d, name)], d);
      }),
    )
      .then(function () {
        const longest = Math.max.apply(
          null,
          drives.map(function (d) {
            return d.whole.max - d.whole.min;
          }),
        );
        const range = span || { min: 0, max: longest };
        const width = page.widthOf(box);
        const tables = drives.map(function (d) {
          const points = page.pointsInView(d, range, width, d.whole.min);
          return page.chartData(d, [columnOf(d, name)], points);
        });
        // A logging gap's empty point widened over the other drives' points
        // beside it, so the line breaks there as in the drive's own chart.
        const data =
          tables.length > 1
            ? uPlot.join(
                tables,
                tables.map(function () {
                  return [null, 2];
                }),
              )
            : tables[0];
        const series = [
          {
            label: 'seconds from the start',
            value: function (u, v) {
              return v == null ? '–' : page.shown(v) + ' s';
            },
          },
        ];
        drives.forEach(function (d, k) {
          series.push({
            label: 'drive ' + (d.index + 1) + ', ' + (d.date || ''),
            stroke: palette[k % palette.length],
            width: 1.25,
            value: function (u, v) {
              return page.shown(v);
            },
          });
        });
        if (chart) chart.destroy();
        drawn = range;
        chart = new uPlot(
          {
            title: name,
            width: width,
            height: 240,
            scales: { x: { time: false } },
            cursor: {
              drag: { x: true, y: false },
              bind: {
                dblclick: function () {
                  return function () {
                    span = null;
                    draw();
                    return null;
                  };
                },
              },
            },
            axes: [
              { label: "seconds from each drive's start", labelSize: 16, size: 30 },
              { size: 56 },
            ],
            series: series,
            hooks: {
              // uPlot tells of a scale later than it is set: only a new range is a zoom.
              setScale: [
                function (u, key) {
                  const min = u.scales.x.min,
                    max = u.scales.x.max;
                  if (key !== 'x' || u !== chart || (min === drawn.min && max === drawn.max))
                    return;
                  span = { min: min, max: max };
                  requestAnimationFrame(draw);
                },
              ],
            },
          },
          data,
          box,
        );
        chart.setScale('x', { min: range.min, max: range.max });
        page.overlay = chart; // the tests read it
        box.dataset.column = name;
        box.dataset.drives = String(drives.length);
        box.dataset.from = String(range.min);
        box.dataset.to = String(range.max);
      })
      .catch(page.fail);
  }
  let first = true;
  page.onDrive(function () {
    if (!first) return;
    first = false;
    page.fillColumnSelect(pick, page.data.histogram);
    draw();
  });
  pick.addEventListener('change', function () {
    draw();
  });
  window.addEventListener('resize', function () {
    if (chart) chart.setSize({ width: page.widthOf(box), height: 240 });
  });
})();
