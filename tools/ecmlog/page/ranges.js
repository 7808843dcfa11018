// ecmlog report, the figures in view: min, mean and max of every derived value
// over the time range the charts show, beside the whole drive's.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  const rows = document.querySelectorAll('#value-ranges tr[data-column]');
  const rangeText = document.getElementById('view-range');

  function show(range) {
    const span = page.rowsInRange();
    rangeText.textContent = page.timeText(range.min) + ' – ' + page.timeText(range.max);
    rows.forEach(function (row) {
      const values = page.values(Number(row.dataset.column));
      let min = Infinity, max = -Infinity, sum = 0, n = 0;
      for (let i = span.from; i < span.to; i++) {
        const v = values[i];
        if (v == null) continue;
        if (v < min) min = v;
        if (v > max) max = v;
        sum += v;
        n++;
      }
      const cells = row.querySelectorAll('td.in-view');
      const figures = n ? [min, sum / n, max] : [null, null, null];
      figures.forEach(function (v, k) { cells[k].textContent = v == null ? '–' : String(Math.round(v * 100) / 100); });
    });
  }
  page.onRange(show);
  show(page.range);
})();
