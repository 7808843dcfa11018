// DuckDB's CSV reader on a data log, beside ecmlog's figures in bench_ecmlog:
// every row's fields read as numbers and each column's min, mean and max
// taken, as `ecmlog summary` does, on the threads given. Prints one line of
// JSON: {"seconds": ..., "rows": ...}. Needs @duckdb/node-api from npm on
// NODE_PATH (bench_ecmlog sets it to the build folder's duckdb/node_modules).
//
//   node duckdb_read.js LOG THREADS
'use strict';

const { DuckDBInstance } = require('@duckdb/node-api');

async function main() {
  const [log, threads] = process.argv.slice(2);
  const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
  const connection = await instance.connect();
  const quoted = `'${log.replaceAll("'", "''")}'`;
  const start = performance.now();
  // The preamble and the heading skipped, the empty lines of logging off left out.
  const result = await connection.runAndReadAll(
    'SELECT count(*), min(COLUMNS(*)), avg(COLUMNS(*)), max(COLUMNS(*)) ' +
      `FROM read_csv(${quoted}, skip=2, header=false, ignore_errors=true)`,
  );
  const seconds = (performance.now() - start) / 1000;
  console.log(JSON.stringify({ seconds, rows: Number(result.getRows()[0][0]) }));
}

main().catch((error) => {
  console.error(String(error));
  process.exit(1);
});
