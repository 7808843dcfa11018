// ecmlog report, the figures in view: min, mean and max of every derived value
// over the time range the charts show, beside the whole drive's. The page
// comes with the whole drive's in both; a zoom unpacks the columns it needs.
(function () {
  'use strict';
  const page = window.ecmlogPage;

  function show(range) {
    const rows = document.querySelectorAll('#value-ranges tr[data-column]');
    const rangeText = document.getElementById('view-range');
    if (!rangeText) return;
    rangeText.textContent = page.timeText(range.min) + ' – ' + page.timeText(range.max);
    const span = page.rowsInRange();
    rows.forEach(function (row) {
      const values = page.values(Number(row.dataset.column));
      let min = Infinity,
        max = -Infinity,
        sum = 0,
        n = 0;
      for (let i = span.from; i < span.to; i++) {
        const v = values(i);
        if (page.none(v)) continue;
        if (v < min) min = v;
        if (v > max) max = v;
        sum += v;
        n++;
      }
      const cells = row.querySelectorAll('td.in-view');
      const figures = n ? [min, sum / n, max] : [null, null, null];
      figures.forEach(function (v, k) {
        cells[k].textContent = v == null ? '–' : String(Math.round(v * 100) / 100);
      });
    });
  }
  function columns() {
    return Array.from(document.querySelectorAll('#value-ranges tr[data-column]'), function (row) {
      return Number(row.dataset.column);
    });
  }
  function update(range) {
    const drive = page.data;
    page
      .load(columns(), drive)
      .then(function () {
        if (page.data === drive && page.range === range) show(range);
      })
      .catch(page.fail);
  }
  page.onRange(update);
  page.onDrive(function () {
    const rangeText = document.getElementById('view-range');
    if (rangeText)
      rangeText.textContent = page.timeText(page.range.min) + ' – ' + page.timeText(page.range.max);
  });
})();
