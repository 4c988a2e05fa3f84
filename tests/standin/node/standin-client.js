// Runs one scenario against the SQL Server stand-in with tedious and prints what happened, one
// event a line: "<milliseconds since start>\t<kind>\t<number>\t<text>". The C++ test that starts
// the stand-in reads these lines.
//
// Environment: STANDIN_PORT, STANDIN_USER, STANDIN_PASSWORD, WORK_DIR.
// Usage: node standin-client.js list|statements|backup|restore|filelist|badlogin|badpath|cancel
'use strict';

const { Connection, Request } = require('tedious');

const started = process.hrtime.bigint();
function emit(kind, number, text) {
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const clean = String(text === undefined ? '' : text).replace(/[\t\n]/g, ' ');
  process.stdout.write(`${ms.toFixed(1)}\t${kind}\t${number === undefined ? '' : number}\t${clean}\n`);
}

function connect(password) {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: {
        type: 'default',
        options: { userName: process.env.STANDIN_USER, password },
      },
      options: {
        port: Number(process.env.STANDIN_PORT),
        encrypt: false,
        database: 'master',
        connectTimeout: 15000,
        requestTimeout: 0,
      },
    });
    connection.on('infoMessage', (m) => emit('info', m.number, m.message));
    connection.on('errorMessage', (m) => emit('error', m.number, m.message));
    connection.connect((err) => (err ? reject(err) : resolve(connection)));
  });
}

function batch(connection, sql, onRequest) {
  return new Promise((resolve) => {
    const request = new Request(sql, (err, rowCount) => {
      if (err) {
        emit('requesterror', err.code, err.message);
      }
      emit('end', rowCount, '');
      resolve(err);
    });
    request.on('columnMetadata', (columns) => columns.forEach((c, i) => {
      const size = /^(Numeric|Decimal)/.test(c.type.name) ? `${c.precision},${c.scale}` : c.dataLength;
      emit('column', i + 1, `${c.colName} ${c.type.name}(${size})${c.flags & 1 ? ' NULL' : ''}`);
    }));
    request.on('row', (columns) => emit('row', '', columns.map((c) => c.value).join('|')));
    if (onRequest) {
      onRequest(request);
    }
    connection.execSqlBatch(request);
  });
}

const work = process.env.WORK_DIR;
const bak = `${work}/20261215_demo.bak`;
const folder = `${work}\\`;
const backupSql =
  `BACKUP DATABASE [demo] TO DISK = N'${bak}' WITH INIT, NOUNLOAD, NAME = N'demo', NOSKIP, ` +
  'STATS = 10, NOFORMAT';

async function main(scenario) {
  if (scenario === 'badlogin') {
    try {
      await connect(process.env.STANDIN_PASSWORD + 'x');
      emit('connected');
    } catch (err) {
      emit('loginerror', err.code, err.message);
    }
    return;
  }
  const connection = await connect(process.env.STANDIN_PASSWORD);
  emit('connected');
  try {
    if (scenario === 'list') {
      await batch(connection, 'use master \r\nselect   name   from   sysdatabases \r\n');
    } else if (scenario === 'statements') {
      // Where each statement's result ends, as tedious reports it.
      const watch = (request) => {
        request.on('columnMetadata', () => emit('columns'));
        request.on('done', (rowCount, more) => emit('done', rowCount, more ? 'more' : 'last'));
      };
      await batch(connection,
        "SELECT name FROM sysdatabases WHERE name = 'demo'; " +
        "SELECT name FROM sysdatabases WHERE name = 'master'; " +
        "SELECT name FROM sysdatabases WHERE name = 'msdb'", watch);
      await batch(connection,
        "BACKUP DATABASE [demo] TO DISK = N'/no/such/folder/x.bak'\n" +
        "SELECT name FROM sysdatabases WHERE name = 'demo'", watch);
    } else if (scenario === 'backup') {
      await batch(connection, backupSql);
    } else if (scenario === 'restore') {
      await batch(connection,
        "if exists (select * from master.dbo.sysdatabases where name = 'demo') begin use master " +
        'drop database [demo] end else begin use master create database [demo] on ' +
        `(name = 'demo_data', filename = '${folder}demo_data.mdf') log on (name = 'demo_Log', ` +
        `filename = '${folder}demo_Log.ldf') end`);
      await batch(connection,
        `RESTORE DATABASE [demo] FROM DISK = '${bak}' WITH REPLACE, MOVE 'demo_data' TO ` +
        `'${folder}demo_data.mdf', MOVE 'demo_Log' TO '${folder}demo_Log.ldf', STATS = 10`);
      await batch(connection, "select name, filename from sysdatabases where name = N'demo'");
    } else if (scenario === 'filelist') {
      await batch(connection, `RESTORE FILELISTONLY FROM DISK = N'${bak}'`);
    } else if (scenario === 'badpath') {
      await batch(connection,
        "BACKUP DATABASE [demo] TO DISK = N'/no/such/folder/x.bak' WITH INIT, NOUNLOAD, " +
        "NAME = N'demo', NOSKIP, STATS = 10, NOFORMAT");
    } else if (scenario === 'cancel') {
      // A message at every percent: the first comes while nearly all the copy is still ahead.
      const everyPercent = `BACKUP DATABASE [demo] TO DISK = N'${bak}' WITH INIT, STATS = 1`;
      await batch(connection, everyPercent, (request) => {
        connection.once('infoMessage', () => {
          emit('cancelling');
          connection.cancel();
        });
      });
      await batch(connection, 'select name from sysdatabases');
    } else {
      throw new Error(`unknown scenario ${scenario}`);
    }
  } finally {
    connection.close();
  }
}

main(process.argv[2]).then(
  () => emit('finished'),
  (err) => {
    emit('failed', err.code, err.message);
    process.exitCode = 1;
  });
