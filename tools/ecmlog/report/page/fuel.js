// ecmlog report, the fuel-trim table: recounted by the same rules as ecmlog's
// (warm closed-loop rows unless "every row" is ticked) over the time range in
// view, or in a season's page over every drive, into the cells the page came
// with; two views, engine speed by air flow and the ECM's learn cells. A
// cell's tooltip, or a tap, gives its spread. On a narrow screen the grid's
// rows and columns with no samples are hidden, with a note of how many.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  const grid = document.querySelectorAll('#fuel-table td[data-rpm-cell]');
  const learn = document.querySelectorAll('#fuel-learn td[data-learn-cell]');
  const all = document.getElementById('fuel-all');
  const everyDrive = document.getElementById('fuel-every-drive'); // a season's page only
  const counted = document.getElementById('fuel-counted');
  const detail = document.getElementById('fuel-detail');
  const rules = page.drives[0].fuel; // the cells and colours are every drive's
  function fuelColumns(drive) {
    const r = drive.fuel;
    return [r.rpm, r.air, r.fine, r.coarse, r.coolant, r.status, r.learnCell];
  }
  page.needs(fuelColumns);

  function cellIndex(value, step, cells) {
    if (!(value > 0)) return 0;
    return Math.min(cells - 1, Math.floor(value / step));
  }
  function newCell() {
    return { n: 0, fine: 0, coarse: 0, fine2: 0, coarse2: 0 };
  }
  function add(cell, f, c) {
    cell.n++;
    cell.fine += f;
    cell.coarse += c;
    cell.fine2 += f * f;
    cell.coarse2 += c * c;
  }
  function spread(n, sum, squares) {
    if (n < 2) return 0;
    const variance = squares / n - (sum / n) * (sum / n);
    return variance > 0 ? Math.sqrt(variance) : 0;
  }
  const oneDecimal = function (v) {
    return v.toFixed(1);
  };

  // Further from 128, stronger: red where the ECM adds fuel, blue where it takes it away;
  // none within the neutral band of fine x coarse, as the page was written.
  function colour(cell) {
    const product =
      ((cell.fine / cell.n) * (cell.coarse / cell.n)) / (rules.neutral * rules.neutral);
    if (Math.abs(product - 1) * 100 <= rules.neutralPercent) return '';
    const f = cell.fine / cell.n - rules.neutral,
      c = cell.coarse / cell.n - rules.neutral;
    const off = Math.abs(f) >= Math.abs(c) ? f : c;
    const strength = Math.min(Math.abs(off) / rules.fullColourAt, 1);
    return 'hsl(' + (off >= 0 ? 0 : 215) + ',75%,' + Math.round(97 - 40 * strength) + '%)';
  }

  function tip(cell) {
    return (
      'fine ' +
      oneDecimal(cell.fine / cell.n) +
      ' ± ' +
      oneDecimal(spread(cell.n, cell.fine, cell.fine2)) +
      ', coarse ' +
      oneDecimal(cell.coarse / cell.n) +
      ' ± ' +
      oneDecimal(spread(cell.n, cell.coarse, cell.coarse2)) +
      ', ' +
      cell.n +
      (cell.n === 1 ? ' sample' : ' samples')
    );
  }

  function fill(td, cell) {
    td.dataset.samples = String(cell.n);
    td.replaceChildren();
    td.removeAttribute('style');
    if (cell.n === 0) {
      td.className = 'empty';
      td.removeAttribute('title');
      ['fine', 'coarse', 'fineSpread', 'coarseSpread'].forEach(function (k) {
        delete td.dataset[k];
      });
      return;
    }
    const few = cell.n < rules.few;
    td.className = few ? 'cell few' : 'cell';
    const round = function (v) {
      return String(Math.round(v * 100) / 100);
    };
    td.dataset.fine = round(cell.fine / cell.n);
    td.dataset.coarse = round(cell.coarse / cell.n);
    td.dataset.fineSpread = round(spread(cell.n, cell.fine, cell.fine2));
    td.dataset.coarseSpread = round(spread(cell.n, cell.coarse, cell.coarse2));
    td.title = tip(cell);
    if (!few) td.style.background = colour(cell);
    const b1 = document.createElement('b'),
      b2 = document.createElement('b'),
      small = document.createElement('small');
    b1.textContent = oneDecimal(cell.fine / cell.n);
    b2.textContent = oneDecimal(cell.coarse / cell.n);
    small.textContent = String(cell.n);
    td.append(b1, ' / ', b2, small);
  }

  // One drive's rows [from, to) into the cells; the number counted.
  function countDrive(drive, from, to, cells, learnt) {
    const r = drive.fuel;
    const column = function (index) {
      return index >= 0 ? page.values(index, drive) : null;
    };
    const rpm = column(r.rpm),
      air = column(r.air),
      fine = column(r.fine);
    const coarse = column(r.coarse),
      coolant = column(r.coolant);
    const status = column(r.status),
      learnCell = column(r.learnCell);
    let n = 0;
    for (let row = from; row < to; row++) {
      if (!all.checked) {
        if (!(coolant(row) >= r.warmFrom)) continue;
        if (status && (status(row) & r.closedLoopBit) === 0) continue;
      }
      n++;
      const at =
        cellIndex(rpm(row), r.rpmStep, r.rpmCells) * r.airCells +
        cellIndex(air(row), r.airStep, r.airCells);
      add(cells[at], fine(row), coarse(row));
      if (learnCell) {
        const c = learnCell(row);
        if (!learnt.has(c)) learnt.set(c, newCell());
        add(learnt.get(c), fine(row), coarse(row));
      }
    }
    return n;
  }

  // Rows and columns with no samples in the range counted are marked; the
  // stylesheet hides them on a narrow screen, where they would only lead
  // nowhere, and the note says how many.
  const hiddenNote = document.getElementById('fuel-hidden');
  const headers = document.querySelectorAll('#fuel-table tr:first-child th[data-air-cell]');
  function markEmpty(cells) {
    const rowSamples = new Array(rules.rpmCells).fill(0),
      columnSamples = new Array(rules.airCells).fill(0);
    cells.forEach(function (cell, i) {
      rowSamples[Math.floor(i / rules.airCells)] += cell.n;
      columnSamples[i % rules.airCells] += cell.n;
    });
    document.querySelectorAll('#fuel-table tr[data-rpm-cell]').forEach(function (tr) {
      tr.classList.toggle('no-samples', rowSamples[Number(tr.dataset.rpmCell)] === 0);
    });
    headers.forEach(function (th) {
      th.classList.toggle('no-samples', columnSamples[Number(th.dataset.airCell)] === 0);
    });
    grid.forEach(function (td) {
      td.classList.toggle('no-samples', columnSamples[Number(td.dataset.airCell)] === 0);
    });
    const rows = rowSamples.filter(function (n) {
        return n === 0;
      }).length,
      columns = columnSamples.filter(function (n) {
        return n === 0;
      }).length;
    const counts = [];
    if (rows > 0) counts.push(rows + (rows === 1 ? ' row' : ' rows'));
    if (columns > 0) counts.push(columns + (columns === 1 ? ' column' : ' columns'));
    hiddenNote.dataset.rows = String(rows);
    hiddenNote.dataset.columns = String(columns);
    hiddenNote.textContent =
      counts.length === 0
        ? ''
        : 'On this narrow screen, ' + counts.join(' and ') + ' with no samples are hidden.';
  }

  function recount() {
    const cells = [],
      learnt = new Map();
    for (let i = 0; i < rules.rpmCells * rules.airCells; i++) cells.push(newCell());
    let n = 0,
      rows = 0,
      where;
    if (everyDrive && everyDrive.checked) {
      page.drives.forEach(function (drive) {
        n += countDrive(drive, 0, drive.rows, cells, learnt);
        rows += drive.rows;
      });
      where = 'every drive';
    } else {
      const span = page.rowsInRange();
      n = countDrive(page.data, span.from, span.to, cells, learnt);
      rows = span.to - span.from;
      where = page.timeText(page.range.min) + ' – ' + page.timeText(page.range.max);
    }
    grid.forEach(function (td) {
      fill(td, cells[Number(td.dataset.rpmCell) * rules.airCells + Number(td.dataset.airCell)]);
    });
    learn.forEach(function (td) {
      fill(td, learnt.get(Number(td.dataset.learnCell)) || newCell());
    });
    markEmpty(cells);
    counted.textContent = n + ' of ' + rows + ' rows counted, ' + where;
  }
  // Every drive's columns, for a season's table.
  function everyDriveLoaded() {
    return Promise.all(
      page.drives.map(function (drive) {
        return page.load(fuelColumns(drive), drive);
      }),
    );
  }

  // The two views.
  document.querySelectorAll('input[name="fuel-view"]').forEach(function (radio) {
    radio.addEventListener('change', function () {
      document.getElementById('fuel-grid-box').hidden = radio.value !== 'grid';
      document.getElementById('fuel-learn-box').hidden = radio.value !== 'learn';
    });
  });
  // A tap or a hover tells a cell's figures where no tooltip shows (a phone).
  document.getElementById('fuel').addEventListener('click', function (e) {
    const td = e.target.closest('td.cell');
    detail.textContent = td ? td.title : '';
  });
  all.addEventListener('change', recount);
  if (everyDrive) {
    document.querySelectorAll('input[name="fuel-rows"]').forEach(function (radio) {
      radio.addEventListener('change', recount);
    });
  }
  page.onRange(function () {
    if (!everyDrive || !everyDrive.checked) recount();
  });
  let first = true;
  page.onDrive(function () {
    if (!first && everyDrive && everyDrive.checked) return; // the same drives as before
    first = false;
    (everyDrive ? everyDriveLoaded() : Promise.resolve()).then(recount).catch(page.fail);
  });
})();
