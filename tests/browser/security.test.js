// SPDX-License-Identifier: Apache-2.0
// Requests the page server must refuse, each with its status, and with
// nothing written to any file: without the token or with a wrong one, from
// another site (Host, Origin), for a file outside the folders served, and
// with a body too large.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

test('refused requests', async t => {
  const why = s.missing();
  if (why) return t.skip(why);
  const work = s.workFolder('security');
  const served = path.join(work, 'served'), outside = path.join(work, 'outside');
  fs.mkdirSync(served);
  fs.mkdirSync(outside);
  s.makeAvi(path.join(served, 'inside.avi'), 1, 'inside');
  s.makeAvi(path.join(outside, 'outside.avi'), 1, 'outside');
  fs.symlinkSync(path.join(outside, 'outside.avi'), path.join(served, 'link-out.avi'));
  fs.symlinkSync(outside, path.join(served, 'folder-out'));
  // The access time set back before the last change: with relatime (the
  // default) the next read sets it again, so that a read is seen, unless
  // the file system does not keep access times at all.
  const setBack = file => fs.utimesSync(file, new Date('2001-01-01'), fs.statSync(file).mtime);
  const probe = path.join(work, 'probe');
  fs.writeFileSync(probe, 'x');
  setBack(probe);
  const probed = fs.statSync(probe).atimeMs;
  fs.readFileSync(probe);
  const readsSeen = fs.statSync(probe).atimeMs !== probed;
  for (const name of ['served/inside.avi', 'outside/outside.avi']) setBack(path.join(work, name));
  // The file inside is read to list it; the one outside never.
  const snapshot = () => ['served/inside.avi', 'outside/outside.avi'].map(name => {
    const stat = fs.statSync(path.join(work, name));
    return [name, stat.size, stat.mtimeMs, stat.ctimeMs, readsSeen && name.startsWith('out') ? stat.atimeMs : ''];
  });
  const before = snapshot();

  const server = await s.serve([served]);
  t.after(() => { s.stop(server); fs.rmSync(work, {recursive: true, force: true}); });
  const cookie = {Cookie: 'korvel_token=' + server.token};
  const form = {...cookie, 'Content-Type': 'application/x-www-form-urlencoded'};
  const save = (name, headers = form) => ({method: 'POST', path: '/api/save', headers,
                                           body: new URLSearchParams({file: '0/' + name, version: '', 'v.INAM': 'x'})
                                             .toString()});

  // Only the file inside is listed: the links that lead out are not.
  const listed = await s.request(server, {path: '/api/files', headers: cookie});
  assert.strictEqual(listed.status, 200);
  assert.deepStrictEqual(JSON.parse(listed.body).files.map(f => f.name), ['inside.avi']);

  const cases = [
    ['no token', {path: '/api/files'}, 401],
    ['no token for the page', {path: '/'}, 401],
    ['a wrong token in the address', {path: '/?token=' + '0'.repeat(32)}, 401],
    ['a wrong token in the cookie', {path: '/api/files', headers: {Cookie: 'korvel_token=' + '0'.repeat(32)}}, 401],
    ['a token one character short', {path: '/api/files', headers: {Cookie: 'korvel_token=' + server.token.slice(1)}}, 401],
    ['a save without the token', save('inside.avi', {'Content-Type': 'application/x-www-form-urlencoded'}), 401],
    ['a foreign Origin', save('inside.avi', {...form, Origin: 'http://attacker.example'}), 403],
    ['a foreign Origin on the same port', save('inside.avi', {...form, Origin: 'http://attacker.example:' +
                                                               server.host.split(':')[1]}), 403],
    ['a foreign Host', {path: '/api/files', headers: {...cookie, Host: 'attacker.example:' + server.host.split(':')[1]}}, 403],
    ['a foreign Host with the token', {path: '/?token=' + server.token, headers: {Host: 'attacker.example'}}, 403],
    ['..', save('../outside/outside.avi'), 403],
    ['.. inside the name', save('folder-out/../../outside/outside.avi'), 403],
    ['an absolute name', save(path.join(outside, 'outside.avi')), 403],
    ['a link to a file outside', save('link-out.avi'), 403],
    ['a link to a folder outside', save('folder-out/outside.avi'), 403],
    ['a read through a link', {path: '/api/file?file=0/link-out.avi', headers: cookie}, 403],
    ['a trace outside', {path: '/api/trace?file=0/' + encodeURIComponent(path.join(outside, 'outside.avi')),
                         headers: cookie}, 403],
    ['an export naming a file outside', {method: 'POST', path: '/api/export', headers: form,
                                         body: 'kind=csv&file=0/inside.avi&file=0/..%2Foutside%2Foutside.avi'}, 403],
    ['a folder that is not served', {path: '/api/file?file=1/inside.avi', headers: cookie}, 403],
    ['an oversized body', {method: 'POST', path: '/api/save', headers: form,
                           body: 'file=0/inside.avi&v.INAM=' + 'x'.repeat(9 << 20)}, 413],
  ];
  for (const [name, req, status] of cases) {
    const answer = await s.request(server, req);
    assert.strictEqual(answer.status, status, name + ': ' + answer.body);
    assert.ok(!/outside\.avi.*parsed|"report"/.test(answer.body), name + ' answered with a report');
  }

  // The token is taken once, for a cookie that scripts cannot read and that
  // no other site's request carries.
  const page = await s.request(server, {path: '/?token=' + server.token});
  assert.strictEqual(page.status, 303);
  assert.match(page.headers['set-cookie'][0], /^korvel_token=[0-9a-f]{32}; Path=\/; HttpOnly; SameSite=Strict$/);
  assert.deepStrictEqual(snapshot(), before);
});

test('a value naming a file is not taken from the page', async t => {
  const why = s.missing();
  if (why) return t.skip(why);
  const work = s.workFolder('file-value');
  fs.mkdirSync(path.join(work, 'served'));
  s.makeAvi(path.join(work, 'served', 'a.avi'), 1, 'a');
  fs.writeFileSync(path.join(work, 'secret.txt'), 'secret');
  const server = await s.serve([path.join(work, 'served')]);
  t.after(() => { s.stop(server); fs.rmSync(work, {recursive: true, force: true}); });
  const answer = await s.request(server, {method: 'POST', path: '/api/check',
    headers: {Cookie: 'korvel_token=' + server.token, 'Content-Type': 'application/x-www-form-urlencoded'},
    body: new URLSearchParams({file: '0/a.avi', 'v.ICMT': 'file://' + path.join(work, 'secret.txt')}).toString()});
  const outcome = JSON.parse(answer.body);
  assert.strictEqual(outcome.result, 'refused');
  assert.match(outcome.errors[0], /ICMT: a value naming a file \(file:\/\/\) is not taken from the page/);
  assert.ok(!answer.body.includes('secret"'));
});
