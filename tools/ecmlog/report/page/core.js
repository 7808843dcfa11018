// How the report's page is put together. Its script is these files joined end
// to end into one <script> after the charting library (uPlot), in the order of
// the CMake list page_modules (in the report's CMakeLists.txt): core, charts,
// ranges, fuel, plots, events, season, start. No modules, no build step: each
// file is one function run at once, strict inside, and the files share one
// thing, the object window.ecmlogPage that this file makes (named `page` in
// each). core comes first because every other part uses it; start comes last
// because it shows the first drive, which tells every part that has said
// page.needs (its columns), page.onDrive and page.onRange (what it does). The
// parts between use only what core puts on page, never one another's, so
// their order among themselves does not matter; what they add to page
// (page.charts, page.zoomTo, page.overlay) is for the browser tests to read,
// and page.timeMode is core's, set by the charts' axis choice. A new part goes
// into page_modules before start. window.ecmlogErrors, set by a tiny script
// at the page's top (report_sections.cpp), collects script errors for the
// browser test. The linter and the formatter: scripts/check-js.sh.
//
// ecmlog report, shared by the page's parts: the drives from the JSON in
// #drive-data (one, or a season's several), each column unpacked when a part
// first needs it (deflated bytes the browser inflates, into typed arrays with
// NaN for no value), the drive shown, its time axis and logging periods, the
// units and labels, and the one time range in view: the time charts set it,
// everything else follows it. Parts tell what columns they need and are told
// when a drive is shown; start.js shows the first once every part is here.
(function () {
  'use strict';
  const all = JSON.parse(document.getElementById('drive-data').textContent);
  const drives = all.drives || [all];
  const page = (window.ecmlogPage = { drives: drives, season: !!all.drives, data: drives[0] });
  drives.forEach(function (drive, k) {
    drive.index = k;
    drive.decoded = new Map();
    drive.loading = new Map();
  });

  // --- Unpacking
  function bytesOf(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function inflate(text) {
    const stream = new Blob([bytesOf(text)])
      .stream()
      .pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer();
  }
  // A column unpacked is a code a row and a table of values (raw bytes and
  // numbers without a dictionary are their own values): a day's column takes
  // one or two bytes a row, not eight.
  function tableOf(list) {
    return Float64Array.from(list, function (v) {
      return v == null ? NaN : v;
    });
  }
  function unpack(drive, index) {
    const column = drive.columns[index];
    if (column.of !== undefined) {
      return load(drive, column.of).then(function (raw) {
        return { codes: raw.codes, table: tableOf(column.map) };
      });
    }
    if (column.bytes !== undefined) {
      return inflate(column.bytes).then(function (b) {
        return { codes: new Uint8Array(b), table: null };
      });
    }
    if (column.scaled !== undefined) {
      return inflate(column.steps).then(function (b) {
        const steps = new Int32Array(b),
          values = new Float64Array(steps.length),
          scale = Math.pow(10, column.scaled);
        let whole = 0;
        for (let i = 0; i < steps.length; i++) {
          whole += steps[i];
          values[i] = whole / scale;
        }
        return { codes: values, table: null };
      });
    }
    if (column.f64 !== undefined) {
      return inflate(column.f64).then(function (b) {
        return { codes: new Float64Array(b), table: null };
      });
    }
    return inflate(column.codes).then(function (b) {
      return {
        codes: column.w === 2 ? new Uint16Array(b) : new Uint8Array(b),
        table: tableOf(column.dict),
      };
    });
  }
  function load(drive, index) {
    if (!drive.loading.has(index)) {
      drive.loading.set(
        index,
        unpack(drive, index).then(function (coded) {
          drive.decoded.set(index, coded);
          const column = drive.columns[index];
          delete column.bytes;
          delete column.codes;
          delete column.f64;
          delete column.steps; // the text is done with
          return coded;
        }),
      );
    }
    return drive.loading.get(index);
  }
  // The columns' values ready to read with page.values; indexes below 0 (a
  // column the log has not) are passed over.
  page.load = function (indexes, drive) {
    drive = drive || page.data;
    return prepare(drive).then(function () {
      return Promise.all(
        indexes
          .filter(function (i) {
            return i >= 0;
          })
          .map(function (i) {
            return load(drive, i);
          }),
      );
    });
  };
  // A loaded column as it is kept: { codes, table }, table null where the
  // codes are the values.
  page.coded = function (index, drive) {
    const coded = (drive || page.data).decoded.get(index);
    if (!coded) throw new Error('column ' + index + ' is not loaded');
    return coded;
  };
  // A loaded column's values: a function of the row (NaN for none).
  page.values = function (index, drive) {
    const coded = page.coded(index, drive);
    const codes = coded.codes,
      table = coded.table;
    return table
      ? function (row) {
          return table[codes[row]];
        }
      : function (row) {
          return codes[row];
        };
  };
  page.none = function (v) {
    return v == null || v !== v;
  };
  // The bytes the unpacked columns take, for the benchmark.
  page.unpackedBytes = function () {
    let bytes = 0;
    drives.forEach(function (d) {
      const counted = new Set(); // a raw byte's codes serve the values made of it too
      d.decoded.forEach(function (c) {
        [c.codes, c.table].forEach(function (a) {
          if (a && !counted.has(a)) {
            counted.add(a);
            bytes += a.byteLength;
          }
        });
      });
      if (d.time) bytes += d.time.byteLength + d.starts.byteLength;
    });
    return bytes;
  };

  // The time axis and where each logging period starts.
  function prepare(drive) {
    if (!drive.prepared) {
      const x = drive.x;
      drive.prepared = (
        x.hundredths !== undefined
          ? inflate(x.hundredths).then(function (buffer) {
              const steps = new Int32Array(buffer),
                time = new Float64Array(steps.length);
              let at = 0;
              for (let i = 0; i < steps.length; i++) {
                at += steps[i];
                time[i] = at / 100;
              }
              return time;
            })
          : inflate(x.f64).then(function (b) {
              return new Float64Array(b);
            })
      ).then(function (time) {
        drive.time = time;
        drive.starts = new Uint8Array(drive.rows);
        drive.breaks.forEach(function (row) {
          drive.starts[row] = 1;
        });
        drive.whole = {
          min: time.length ? time[0] : 0,
          max: time.length ? time[time.length - 1] : 0,
        };
        delete drive.x;
      });
    }
    return drive.prepared;
  }

  page.unit = function (index) {
    return page.data.columns[index].unit || '';
  };
  page.label = function (index) {
    const unit = page.unit(index);
    const name = page.data.columns[index].name;
    return unit && name.endsWith(unit) ? name : name + (unit ? ' (' + unit + ')' : '');
  };
  page.shown = function (v) {
    return page.none(v) ? '–' : String(Math.round(v * 1000) / 1000);
  };

  // The seconds a row stands for: up to the next row of its logging period,
  // at most a second (a stall is not time spent at a value).
  page.rowSeconds = function (row, drive) {
    drive = drive || page.data;
    const next = row + 1;
    if (next >= drive.rows || drive.starts[next]) return 0;
    return Math.min(1, Math.max(0, drive.time[next] - drive.time[row]));
  };

  // The first row at or after `t` (binary search: the times rise).
  page.rowAt = function (t, drive) {
    const time = (drive || page.data).time;
    let lo = 0,
      hi = time.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (time[mid] < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };

  // Elapsed seconds or clock time, for axes, legends and the range shown.
  page.timeMode = 'elapsed';
  page.timeText = function (t) {
    if (t == null) return '–';
    if (page.timeMode !== 'clock' || page.data.clock == null) return page.shown(t) + ' s';
    const s = ((Math.floor(page.data.clock + t) % 86400) + 86400) % 86400;
    const two = function (n) {
      return String(n).padStart(2, '0');
    };
    return two(Math.floor(s / 3600)) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  };

  // The range in view; listeners are told once a frame at most.
  page.whole = { min: 0, max: 0 };
  page.range = { min: 0, max: 0 };
  const rangeListeners = [];
  let pending = false;
  page.onRange = function (listener) {
    rangeListeners.push(listener);
  };
  page.setRange = function (min, max) {
    if (min == null || max == null) {
      min = page.whole.min;
      max = page.whole.max;
    }
    page.range = { min: min, max: max };
    document.body.dataset.viewFrom = String(min);
    document.body.dataset.viewTo = String(max);
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () {
      pending = false;
      rangeListeners.forEach(function (listener) {
        listener(page.range);
      });
    });
  };
  // The rows in the range: [from, to).
  page.rowsInRange = function () {
    return { from: page.rowAt(page.range.min), to: page.rowAt(page.range.max + 1e-9) };
  };

  // The points for the range in view: each row's where there are at most
  // two a pixel, else for each pixel's rows (of one logging period) their
  // least at the first one's time and their greatest at the last one's; an
  // empty point between logging periods; times less `offset` (a drive's start,
  // for drives side by side). Made once for every chart of the range.
  const kRow = 0,
    kLow = 1,
    kHigh = 2,
    kGap = 3;
  page.pointsInView = function (drive, range, width, offset) {
    offset = offset || 0;
    const time = drive.time,
      starts = drive.starts;
    const from = Math.max(0, page.rowAt(range.min + offset, drive) - 1);
    const to = Math.min(drive.rows, page.rowAt(range.max + offset + 1e-9, drive) + 1);
    const xs = [],
      kinds = [],
      firsts = [],
      ends = [];
    function add(t, kind, first, end) {
      xs.push(t - offset);
      kinds.push(kind);
      firsts.push(first);
      ends.push(end);
    }
    const exact = to - from <= 2 * width;
    const start = time[from],
      slot = (time[to - 1] - start) / width;
    let row = from;
    while (row < to) {
      if (row > from && starts[row]) add((time[row - 1] + time[row]) / 2, kGap, row, row);
      const first = row;
      if (exact) {
        row++;
        add(time[first], kRow, first, row);
        continue;
      }
      const end = start + (Math.floor((time[first] - start) / slot) + 1) * slot;
      for (row++; row < to && !starts[row] && time[row] < end; row++);
      add(time[first], row - 1 > first ? kLow : kRow, first, row);
      if (row - 1 > first) add(time[row - 1], kHigh, first, row);
    }
    return { xs: xs, kinds: kinds, firsts: firsts, ends: ends, exact: exact };
  };
  function seriesPoints(points, coded) {
    const codes = coded.codes,
      table = coded.table;
    const at = table
      ? function (row) {
          return table[codes[row]];
        }
      : function (row) {
          return codes[row];
        };
    const ys = new Array(points.xs.length);
    let low = NaN,
      high = NaN;
    for (let p = 0; p < ys.length; p++) {
      const kind = points.kinds[p];
      if (kind === kLow) {
        low = NaN;
        high = NaN;
        for (let row = points.firsts[p]; row < points.ends[p]; row++) {
          const v = at(row);
          if (!(v >= low)) low = v; // NaN, the start or no value, compares false
          if (!(v <= high)) high = v;
        }
      }
      const v =
        kind === kGap ? NaN : kind === kLow ? low : kind === kHigh ? high : at(points.firsts[p]);
      ys[p] = v === v ? v : null;
    }
    return ys;
  }
  // uPlot's data for the columns at those points: the times, then each column.
  page.chartData = function (drive, columns, points) {
    return [points.xs].concat(
      columns.map(function (index) {
        return seriesPoints(points, page.coded(index, drive));
      }),
    );
  };

  // --- The drive shown
  const needs = [],
    driveListeners = [];
  // What a part reads of every drive it is shown for, and what it does then.
  page.needs = function (columnsOf) {
    needs.push(columnsOf);
  };
  page.onDrive = function (listener) {
    driveListeners.push(listener);
  };
  // A season's page holds each drive's summary, events and flag bits in
  // templates; the drive shown has its own in the page's boxes.
  function showParts(drive) {
    document.querySelectorAll('[data-drive-part]').forEach(function (box) {
      const part = box.dataset.drivePart;
      const template = document.querySelector(
        'template[data-part="' + part + '"][data-drive="' + drive.index + '"]',
      );
      if (template) box.replaceChildren(template.content.cloneNode(true));
    });
  }
  page.show = function (k) {
    const drive = drives[k];
    let columns = [];
    needs.forEach(function (columnsOf) {
      columns = columns.concat(columnsOf(drive));
    });
    return page.load(columns, drive).then(function () {
      page.data = drive;
      page.whole = drive.whole;
      page.range = { min: drive.whole.min, max: drive.whole.max };
      document.body.dataset.drive = String(k);
      document.body.dataset.viewFrom = String(page.range.min);
      document.body.dataset.viewTo = String(page.range.max);
      if (page.season) showParts(drive);
      driveListeners.forEach(function (listener) {
        listener(drive);
      });
    });
  };
  // A failure to unpack is a script error like any other: shown and kept for tests.
  page.fail = function (error) {
    window.ecmlogErrors.push(String((error && error.message) || error));
    document.documentElement.setAttribute('data-script-errors', window.ecmlogErrors.join(' | '));
    console.error(error);
  };

  // A <select> of every column, grouped by kind, with `chosen` selected.
  page.fillColumnSelect = function (select, chosen, kinds) {
    select.replaceChildren();
    const groups = { derived: 'Derived values', raw: 'Raw bytes', bit: 'Flag bits' };
    (kinds || Object.keys(groups)).forEach(function (kind) {
      const group = document.createElement('optgroup');
      group.label = groups[kind];
      page.data.columns.forEach(function (column, index) {
        if (column.kind !== kind) return;
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = column.name; // text only: a name with markup stays text
        if (index === chosen) option.selected = true;
        group.appendChild(option);
      });
      if (group.children.length > 0) select.appendChild(group);
    });
  };

  // The width a chart may take: its box's, all of it on a phone.
  page.widthOf = function (element) {
    return Math.max(200, element.clientWidth);
  };
})();
