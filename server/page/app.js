// SPDX-License-Identifier: Apache-2.0
// The page over korvel's local server: a table of the files of the folders
// served, drawn only where it is in view, with the core fields edited in its
// cells. Every check and every save is the server's: the page only shows
// what it says.
'use strict';

const Row_Height = 26;
const Rows_Around = 10; // drawn above and below the view
const Read_Batch = 200; // files read per request while the table fills

const state = {
  folders: [],
  files: [],    // {key, folder, name, report, version, pending: {}, invalid: {}, result, errors}
  shown: [],    // indexes into files, filtered and sorted
  sort: {column: 'name', down: false},
  filter: '',
  selected: new Set(),
  columns: [],
  detail: null,
};

// Columns: technical values from the report, the core fields, states.
function stream(report, kind) {
  return (report && report.streams || []).find(s => s.kind === kind) || {};
}
const Technical_Columns = [
  {id: 'name', title: 'File', width: 260, value: f => f.name},
  {id: 'folder', title: 'Folder', width: 120, value: f => state.folders[f.folder], hidden: true},
  {id: 'size', title: 'Size', width: 90, value: f => f.report ? f.report.file_size : '', numeric: true},
  {id: 'format', title: 'Format', width: 80, value: f => f.report && f.report.format || ''},
  {id: 'duration', title: 'Duration', width: 110, value: f => f.report && f.report.duration || ''},
  {id: 'vformat', title: 'Video', width: 90, value: f => stream(f.report, 'video').format || ''},
  {id: 'vsize', title: 'Frame size', width: 80, value: f => {
    const v = stream(f.report, 'video');
    return v.width ? v.width + '×' + v.height : '';
  }},
  {id: 'vrate', title: 'Rate', width: 50, value: f => stream(f.report, 'video').frame_rate || ''},
  {id: 'aformat', title: 'Audio', width: 80, value: f => stream(f.report, 'audio').format || ''},
  {id: 'achannels', title: 'Channels', width: 70, value: f => stream(f.report, 'audio').channels || '', hidden: true},
  {id: 'arate', title: 'Sample rate', width: 90, value: f => stream(f.report, 'audio').sample_rate || '', hidden: true},
  {id: 'md5', title: 'MD5', width: 110, value: f => md5State(f)},
  {id: 'messages', title: 'Messages', width: 220, value: f => messages(f)},
  {id: 'result', title: 'Result', width: 160, value: f => f.result || ''},
];
const Shown_Core_Fields = ['INAM', 'IARL', 'ICRD', 'ICMT', 'ICOP', 'IART', 'ISRC', 'tc_A', 'rn_A'];

function md5State(f) {
  if (!f.report) return '';
  if (f.md5) return f.md5;
  const streams = f.report.streams || [];
  if (!streams.length) return '';
  const stored = streams.filter(s => s.md5_stored).length;
  return stored === streams.length ? 'stored' : stored ? 'stored in part' : 'none stored';
}
function messages(f) {
  const lines = (f.errors || []).concat(f.report ? f.report.errors : []);
  return lines.join(' | ');
}

function buildColumns(coreFields) {
  state.columns = Technical_Columns.slice(0, 13).map(c => Object.assign({shown: !c.hidden}, c));
  for (const field of coreFields) {
    state.columns.push({id: 'core.' + field, title: field, width: 130, core: field,
                        shown: Shown_Core_Fields.includes(field),
                        value: f => field in f.pending ? f.pending[field] : (f.report ? f.report.core[field] : '')});
  }
  const result = Technical_Columns[13];
  state.columns.push(Object.assign({shown: true}, result));
  const list = document.getElementById('column-list');
  list.textContent = '';
  for (const column of state.columns) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = column.shown;
    box.dataset.column = column.id;
    box.addEventListener('change', () => { column.shown = box.checked; drawHead(); draw(true); });
    label.append(box, ' ' + column.title);
    list.append(label);
  }
}

// The server's answers.
async function call(method, path, params) {
  const options = {method, credentials: 'same-origin'};
  let url = path;
  if (method === 'GET' && params) url += '?' + params.toString();
  if (method === 'POST') options.body = params;
  const response = await fetch(url, options);
  const type = response.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await response.json() : await response.text();
  if (!response.ok) throw new Error(typeof body === 'string' ? body.trim() : response.statusText);
  return body;
}
function fileParams(files) {
  const params = new URLSearchParams();
  for (const f of files) params.append('file', f.folder + '/' + f.name);
  return params;
}
function setStatus(text) { document.getElementById('status').textContent = text; }

function takeView(f, view) {
  f.report = view.report;
  f.version = view.version;
}

async function load() {
  const list = await call('GET', '/api/files');
  state.folders = list.folders;
  document.getElementById('folders').textContent = list.folders.join('  ');
  state.files = list.files.map((f, i) => ({key: i, folder: f.folder, name: f.name, report: null, version: '',
                                          pending: {}, invalid: {}, result: '', errors: []}));
  refresh();
  for (let at = 0; at < state.files.length; at += Read_Batch) {
    const batch = state.files.slice(at, at + Read_Batch);
    const read = await call('POST', '/api/read', fileParams(batch));
    read.files.forEach((view, i) => takeView(batch[i], view));
    if (!state.columns.length && batch.length) buildColumns(Object.keys(batch[0].report.core));
    setStatus('read ' + Math.min(at + Read_Batch, state.files.length) + ' of ' + state.files.length + ' files');
    refresh();
  }
  if (!state.columns.length) buildColumns([]);
  setStatus(state.files.length + ' files');
  drawHead();
  refresh();
}

// Filtering and sorting.
function refresh() {
  if (!state.columns.length) return;
  const needle = state.filter.toLowerCase();
  const shown = state.columns.filter(c => c.shown);
  let rows = state.files.map((f, i) => i);
  if (needle)
    rows = rows.filter(i => shown.some(c => String(c.value(state.files[i])).toLowerCase().includes(needle)));
  const column = state.columns.find(c => c.id === state.sort.column) || state.columns[0];
  const sign = state.sort.down ? -1 : 1;
  rows.sort((a, b) => {
    const x = column.value(state.files[a]), y = column.value(state.files[b]);
    const order = column.numeric ? Number(x) - Number(y) : String(x).localeCompare(String(y), undefined, {numeric: true});
    return sign * order || a - b;
  });
  state.shown = rows;
  draw(true);
}

function drawHead() {
  const row = document.getElementById('head-row');
  row.textContent = '';
  const pick = document.createElement('th');
  pick.style.width = '28px';
  row.append(pick);
  let width = 28;
  for (const column of state.columns.filter(c => c.shown)) {
    const th = document.createElement('th');
    th.textContent = column.title;
    th.style.width = column.width + 'px';
    th.dataset.column = column.id;
    if (state.sort.column === column.id) th.className = state.sort.down ? 'sorted-down' : 'sorted-up';
    th.addEventListener('click', () => {
      state.sort = {column: column.id, down: state.sort.column === column.id ? !state.sort.down : false};
      drawHead();
      refresh();
    });
    row.append(th);
    width += column.width;
  }
  // The same column widths in both tables: the head stays above its column.
  for (const id of ['head', 'rows']) {
    const table = document.getElementById(id);
    table.style.width = width + 'px';
    const group = document.createElement('colgroup');
    for (const w of [28].concat(state.columns.filter(c => c.shown).map(c => c.width))) {
      const col = document.createElement('col');
      col.style.width = w + 'px';
      group.append(col);
    }
    const old = table.querySelector('colgroup');
    if (old) old.replaceWith(group); else table.prepend(group);
  }
}

// Only the rows in view (and a few around them) are in the document.
let drawn = {first: -1, last: -1};
function draw(force) {
  const grid = document.getElementById('grid');
  const spacer = document.getElementById('spacer');
  spacer.style.height = state.shown.length * Row_Height + 'px';
  const top = Math.max(0, grid.scrollTop - Row_Height);
  const first = Math.max(0, Math.floor(top / Row_Height) - Rows_Around);
  const last = Math.min(state.shown.length, Math.ceil((top + grid.clientHeight) / Row_Height) + Rows_Around);
  if (!force && first === drawn.first && last === drawn.last) return;
  drawn = {first, last};
  const body = document.getElementById('body');
  document.getElementById('rows').style.top = first * Row_Height + 'px';
  const columns = state.columns.filter(c => c.shown);
  const fragment = document.createDocumentFragment();
  for (let position = first; position < last; ++position) fragment.append(drawRow(state.files[state.shown[position]], columns));
  body.replaceChildren(fragment);
}

function drawRow(f, columns) {
  const tr = document.createElement('tr');
  tr.dataset.key = f.key;
  if (state.selected.has(f.key)) tr.className = 'selected';
  const pick = document.createElement('td');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = state.selected.has(f.key);
  box.addEventListener('change', () => {
    if (box.checked) state.selected.add(f.key); else state.selected.delete(f.key);
    tr.className = box.checked ? 'selected' : '';
  });
  pick.append(box);
  tr.append(pick);
  for (const column of columns) {
    const td = document.createElement('td');
    td.dataset.column = column.id;
    const value = column.value(f);
    if (column.id === 'name') {
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = value;
      name.addEventListener('click', () => showDetail(f));
      td.append(name);
    } else {
      td.textContent = value;
    }
    td.title = String(value);
    if (column.core) {
      td.classList.add('core');
      if (column.core in f.pending) td.classList.add('pending');
      if (f.invalid[column.core]) {
        td.classList.add('invalid');
        td.title = f.invalid[column.core];
      }
      td.addEventListener('click', () => edit(f, column.core, td));
    }
    if (column.id === 'result' && f.result)
      td.className = f.result === 'refused' ? 'result-refused' : 'result-ok';
    tr.append(td);
  }
  return tr;
}

// Editing: each value typed is checked by the server as a save would set
// it; its message stays at the cell until the value is taken.
function edit(f, field, td) {
  if (td.querySelector('input')) return;
  const input = document.createElement('input');
  input.value = field in f.pending ? f.pending[field] : f.report.core[field];
  td.textContent = '';
  td.append(input);
  input.focus();
  let finished = false;
  const done = async commit => {
    if (finished) return;
    finished = true;
    const value = input.value;
    if (commit && value !== (field in f.pending ? f.pending[field] : f.report.core[field])) {
      if (value === f.report.core[field]) {
        delete f.pending[field];
        delete f.invalid[field];
      } else {
        f.pending[field] = value;
        await check(f, field);
      }
    }
    draw(true);
    if (state.detail === f) showDetail(f);
  };
  input.addEventListener('keydown', e => {
    if (e.key === 'Enter') done(true);
    if (e.key === 'Escape') { finished = true; draw(true); }
  });
  input.addEventListener('blur', () => done(true));
}

async function check(f, field) {
  const params = fileParams([f]);
  params.append('v.' + field, f.pending[field]);
  const outcome = await call('POST', '/api/check', params);
  if (outcome.errors.length) f.invalid[field] = outcome.errors.join('\n');
  else delete f.invalid[field];
  document.getElementById('cell-message').textContent = f.invalid[field] || '';
}

async function save(files) {
  const pending = files.filter(f => Object.keys(f.pending).length);
  let done = 0;
  for (const f of pending) {
    const params = fileParams([f]);
    params.append('version', f.version);
    for (const [field, value] of Object.entries(f.pending)) params.append('v.' + field, value);
    const outcome = await call('POST', '/api/save', params);
    f.result = outcome.result;
    f.errors = outcome.errors;
    f.lastOutcome = outcome;
    // The row as the file is now: saved, or changed by someone else.
    takeView(f, outcome);
    if (outcome.result !== 'refused') f.pending = {};
    setStatus('saved ' + ++done + ' of ' + pending.length);
  }
  draw(true);
  if (state.detail) showDetail(state.detail);
}

async function digest(mode) {
  const files = state.files.filter(f => state.selected.has(f.key));
  const bar = document.getElementById('digest-progress');
  const summary = document.getElementById('digest-summary');
  bar.hidden = false;
  bar.max = Math.max(1, files.length);
  bar.value = 0;
  summary.textContent = '';
  const counts = {verified: 0, failed: 0, without: 0};
  for (const f of files) {
    const params = fileParams([f]);
    params.append('mode', mode);
    params.append('version', f.version);
    const outcome = await call('POST', '/api/digest', params);
    f.md5 = outcome.md5 || (mode === 'embed' ? 'embedded' : 'generated');
    if (mode === 'embed') f.result = outcome.result;
    f.errors = outcome.errors;
    f.lastOutcome = outcome;
    takeView(f, outcome);
    if (outcome.md5 === 'verified') ++counts.verified;
    if (outcome.md5 === 'failed') ++counts.failed;
    if (outcome.md5 === 'no digest') ++counts.without;
    bar.value += 1;
    draw(true);
  }
  if (mode === 'verify') summary.textContent = (await call('GET', '/api/md5-summary', new URLSearchParams(counts))).trim();
  else summary.textContent = mode + ': ' + files.length + ' files done';
  summary.dataset.done = 'true';
}

async function exportReport(kind) {
  const chosen = state.selected.size ? state.files.filter(f => state.selected.has(f.key))
                                     : state.shown.map(i => state.files[i]);
  const params = fileParams(chosen);
  params.append('kind', kind);
  const response = await fetch('/api/export', {method: 'POST', body: params, credentials: 'same-origin'});
  const blob = await response.blob();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  const named = (response.headers.get('Content-Disposition') || '').match(/filename="([^"]+)"/);
  link.download = named ? named[1] : 'korvel-' + kind;
  link.click();
  URL.revokeObjectURL(link.href);
}

async function importCore(file) {
  const text = await file.text();
  const params = new URLSearchParams({file_name: file.name, text, simulate: '1'});
  const preview = await call('POST', '/api/import', params);
  const dialog = document.getElementById('import-dialog');
  document.getElementById('import-log').textContent = preview.log.join('\n');
  document.getElementById('import-apply').disabled = preview.failed;
  document.getElementById('import-apply').onclick = async () => {
    params.set('simulate', '0');
    const applied = await call('POST', '/api/import', params);
    document.getElementById('import-log').textContent = applied.log.join('\n');
    document.getElementById('import-apply').disabled = true;
    for (let at = 0; at < state.files.length; at += Read_Batch) {
      const batch = state.files.slice(at, at + Read_Batch);
      const read = await call('POST', '/api/read', fileParams(batch));
      read.files.forEach((view, i) => takeView(batch[i], view));
    }
    refresh();
  };
  dialog.showModal();
}

// The panel of one file.
function table(rows, header) {
  const t = document.createElement('table');
  const head = document.createElement('tr');
  for (const h of header) { const th = document.createElement('th'); th.textContent = h; head.append(th); }
  t.append(head);
  for (const r of rows) {
    const tr = document.createElement('tr');
    for (const cell of r) { const td = document.createElement('td'); td.textContent = cell == null ? '' : cell; tr.append(td); }
    t.append(tr);
  }
  return t;
}
function showDetail(f) {
  state.detail = f;
  const panel = document.getElementById('detail');
  panel.hidden = false;
  document.getElementById('detail-name').textContent = state.folders[f.folder] + '/' + f.name;
  const pending = Object.entries(f.pending);
  document.getElementById('detail-pending').replaceChildren(pending.length
    ? table(pending.map(([k, v]) => [k, f.report.core[k], v, f.invalid[k] || '']), ['Field', 'In the file', 'New', 'Message'])
    : document.createTextNode('none'));
  const outcome = f.lastOutcome;
  document.getElementById('detail-result').textContent = outcome
    ? [outcome.result].concat(outcome.errors, outcome.information).join('\n') : 'none';
  const r = f.report || {streams: [], fillers: [], errors: [], information: []};
  document.getElementById('detail-streams').replaceChildren(table(
    r.streams.map(s => [s.index, s.type, s.format, s.codec_id, s.width ? s.width + '×' + s.height : s.channels, s.bit_rate,
                        s.md5_stored, s.md5_generated]),
    ['#', 'Type', 'Format', 'Codec', 'Size / channels', 'Bit rate', 'MD5 stored', 'MD5 generated']));
  const room = r.fillers.reduce((sum, x) => sum + Math.max(0, x.size - 8), 0);
  const fillers = document.getElementById('detail-fillers');
  fillers.replaceChildren(table(r.fillers.map(x => [x.id, x.offset, x.size]), ['Chunk', 'Offset', 'Size']));
  const grow = document.createElement('p');
  grow.id = 'detail-room';
  grow.textContent = 'Metadata can still grow in place by ' + room + ' bytes (the bodies of the fillers).';
  fillers.append(grow);
  document.getElementById('detail-messages').textContent = r.errors.concat(r.information).join('\n') || 'none';
  document.getElementById('detail-trace').textContent = '';
}

function start() {
  document.getElementById('grid').addEventListener('scroll', () => draw(false));
  window.addEventListener('resize', () => draw(true));
  document.getElementById('filter').addEventListener('input', e => { state.filter = e.target.value; refresh(); });
  document.getElementById('select-shown').addEventListener('click', () => {
    for (const i of state.shown) state.selected.add(state.files[i].key);
    draw(true);
  });
  document.getElementById('select-none').addEventListener('click', () => { state.selected.clear(); draw(true); });
  document.getElementById('save-selected').addEventListener('click',
    () => save(state.files.filter(f => state.selected.has(f.key))));
  document.getElementById('save-all').addEventListener('click', () => save(state.files));
  for (const b of document.querySelectorAll('[data-digest]')) b.addEventListener('click', () => digest(b.dataset.digest));
  for (const b of document.querySelectorAll('[data-export]')) b.addEventListener('click', () => exportReport(b.dataset.export));
  document.getElementById('import-file').addEventListener('change', e => { if (e.target.files[0]) importCore(e.target.files[0]); });
  document.getElementById('import-cancel').addEventListener('click', () => document.getElementById('import-dialog').close());
  document.getElementById('detail-close').addEventListener('click', () => {
    document.getElementById('detail').hidden = true;
    state.detail = null;
  });
  document.getElementById('detail-save').addEventListener('click', () => { if (state.detail) save([state.detail]); });
  document.getElementById('detail-trace-load').addEventListener('click', async () => {
    if (state.detail)
      document.getElementById('detail-trace').textContent = await call('GET', '/api/trace', fileParams([state.detail]));
  });
  load().catch(e => setStatus(e.message));
}
start();
