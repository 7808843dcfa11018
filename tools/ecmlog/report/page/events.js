// ecmlog report, the events list: the page lists the first few hundred; the
// button lists the rest from the drive's data, as the page lists them.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  const twoDecimals = function (v) {
    return String(Math.round(v * 100) / 100);
  };
  document.addEventListener('click', function (e) {
    const button = e.target.closest && e.target.closest('#more-events');
    if (!button) return;
    const table = document.getElementById('event-list');
    const rows = document.createDocumentFragment();
    page.data.events.slice(Number(button.dataset.listed)).forEach(function (event) {
      const row = document.createElement('tr');
      row.className = 'event ' + event[2];
      row.dataset.at = twoDecimals(event[0]);
      row.dataset.until = twoDecimals(event[1]);
      const at = document.createElement('td'),
        text = document.createElement('td');
      at.textContent = twoDecimals(event[0]) + ' s';
      text.textContent = event[3];
      row.append(at, text);
      rows.appendChild(row);
    });
    table.tBodies[0].appendChild(rows);
    button.parentNode.remove();
  });
})();
