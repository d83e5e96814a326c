// SPDX-License-Identifier: Apache-2.0
// What the page tests share: files made with ffmpeg, a korvel --serve
// process on them, and Debian's chromium driven by playwright-core. What a
// test cannot get (the browser, the npm package, ffmpeg) makes it skip, and
// says why.
'use strict';

const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const Binary = process.env.KORVEL_BINARY || path.join(__dirname, '../../build-test/korvel');
const Chromium = process.env.KORVEL_CHROMIUM || '/usr/bin/chromium';

function missing() {
  if (!fs.existsSync(Binary)) return 'korvel is not built at ' + Binary;
  try { execFileSync('ffmpeg', ['-version'], {stdio: 'ignore'}); } catch { return 'ffmpeg is not installed'; }
  return null;
}

function browserMissing() {
  try { require.resolve('playwright-core'); } catch {
    return 'playwright-core is not installed (npm ci in tests/browser)';
  }
  if (!fs.existsSync(Chromium)) return 'chromium is not installed at ' + Chromium;
  return null;
}

function workFolder(name) {
  const base = process.env.KORVEL_TEST_WORK || os.tmpdir();
  fs.mkdirSync(base, {recursive: true});
  return fs.mkdtempSync(path.join(base, name + '-'));
}

// An AVI file of `seconds` with MJPEG video and PCM audio, titled.
function makeAvi(file, seconds, title, size = '64x48') {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=5:duration=${seconds}`,
                          '-f', 'lavfi', '-i', `sine=duration=${seconds}`, '-c:v', 'mjpeg', '-c:a', 'pcm_s16le',
                          '-metadata', 'title=' + title, file]);
}

function streamHash(file) {
  return execFileSync('ffmpeg', ['-loglevel', 'error', '-i', file, '-map', '0', '-c', 'copy', '-f', 'streamhash', '-'])
    .toString();
}

// The MD5 of each stream's packets, as korvel computes its digests.
function streamMd5(file) {
  return execFileSync('ffmpeg', ['-loglevel', 'error', '-i', file, '-map', '0', '-c', 'copy', '-f', 'streamhash',
                                 '-hash', 'md5', '-'])
    .toString().trim().split('\n').map(line => line.split('MD5=')[1]);
}

function probeTitle(file) {
  return execFileSync('ffprobe', ['-loglevel', 'error', '-show_entries', 'format_tags=title', '-of', 'default=nw=1:nk=1',
                                  file]).toString().trim();
}

function outCore(file) {
  const lines = execFileSync(Binary, ['--out-core', file]).toString().split(/\r?\n/);
  const header = lines[0].split(','), row = lines[1].split(',');
  return Object.fromEntries(header.map((h, i) => [h, row[i]]));
}

// Starts korvel --serve; resolves with the address it prints.
function serve(folders, extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(Binary, ['--serve', ...extra, ...folders], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '', err = '';
    child.stdout.on('data', d => {
      out += d;
      const found = out.match(/http:\/\/(\S+?)\/\?token=([0-9a-f]+)/);
      if (found) resolve({child, url: found[0], host: found[1], token: found[2], base: 'http://' + found[1], err: () => err});
    });
    child.stderr.on('data', d => { err += d; });
    child.on('exit', code => reject(new Error('korvel --serve ended with ' + code + ': ' + err)));
  });
}

function stop(server) {
  if (server && server.child.exitCode === null) server.child.kill('SIGTERM');
}

// A raw request: every header as given, so that Host and Origin can lie.
function request(server, {method = 'GET', path: target = '/', headers = {}, body = null}) {
  return new Promise((resolve, reject) => {
    const [hostname, port] = server.host.split(':');
    const req = http.request({hostname, port: Number(port), method, path: target, setHost: false,
                              headers: Object.assign({Host: server.host}, headers)}, res => {
      let data = '';
      res.on('data', d => { data += d; });
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: data}));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

async function launch() {
  const {chromium} = require('playwright-core');
  return chromium.launch({executablePath: Chromium, args: ['--no-sandbox']});
}

module.exports = {Binary, missing, browserMissing, workFolder, makeAvi, streamHash, streamMd5, probeTitle, outCore, serve, stop,
                  request, launch};
