// The web page against the command line: --root minvar and --root mad on
// random trees (bench/gennwk) of 10^3, 10^4 and 10^5 leaves, each rooted
// by the release program (one thread for mad, and every core) and by
// window.halvorp.root in the page in headless Chromium (one thread: the
// engine's worker), the outputs compared byte for byte.  For minvar also
// the whole way through the page's controls: the file chosen to the
// drawing made.  Times are medians of RUNS runs (default 5; one for mad
// at 10^5 leaves, which takes minutes); SIZES=1000,10000 and METHODS=minvar
// run those rows alone (an outlier's again).
//
//   cmake --workflow --preset release && cmake --preset web && cmake --build --preset web
//   npm ci && node bench/web.mjs [BUILD_DIR] [PAGE]
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] || path.join(top, 'build/release'));
const pagePath = path.resolve(process.argv[3] || path.join(top, 'build/web/halvorp.html'));
const program = path.join(build, 'halvorp');
const gen = path.join(build, 'bench/gennwk');
const runs = +(process.env.RUNS || 5);
for (const f of [program, gen, pagePath])
  if (!fs.existsSync(f)) throw new Error(`bench/web.mjs: no ${f}: build it first`);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorp-webbench-'));
const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];

function cli(file, args) {
  const t = process.hrtime.bigint();
  const r = spawnSync(program, [file, ...args], {encoding: 'utf8', maxBuffer: 1 << 30});
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  if (r.status !== 0) throw new Error(r.stderr);
  return {ms, out: r.stdout};
}

const args = ['--headless', '--disable-gpu', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const chromium = process.env.HALVORP_CHROMIUM ||
  (process.env.PATH || '').split(':').map((d) => path.join(d, 'chromium')).find((p) => fs.existsSync(p));
const browser = await puppeteer.launch({executablePath: chromium, protocolTimeout: 0,
                                        userDataDir: path.join(work, 'profile'), args});
const page = await browser.newPage();
await page.setViewport({width: 1280, height: 900});
const url = pathToFileURL(pagePath).href;
await page.goto(url);
await page.evaluate(() => window.halvorp.ready);

async function inPage(text, method) {
  return page.evaluate(async (t, m) => {
    const t0 = performance.now();
    const r = await window.halvorp.root(t, {method: m});
    return {ms: performance.now() - t0, out: r.text};
  }, text, method);
}

// The file chosen in "Tree file" to the status the drawing's end sets.
async function throughControls(file, method) {
  await page.goto(url);
  await page.evaluate(() => window.halvorp.ready);
  await page.select('#method', method);
  const input = await page.$('#file');
  const t0 = Date.now();
  await input.uploadFile(file);
  await page.waitForFunction(() => /^Rooted in/.test(document.getElementById('status').textContent),
                             {timeout: 0, polling: 10});
  return Date.now() - t0;
}

const rows = [];
for (const n of (process.env.SIZES || '1000,10000,100000').split(',').map(Number)) {
  const file = path.join(work, `random-${n}.nwk`);
  fs.writeFileSync(file, spawnSync(gen, ['random', String(n), '1', '15'], {encoding: 'utf8', maxBuffer: 1 << 30}).stdout);
  const text = fs.readFileSync(file, 'utf8');
  for (const method of (process.env.METHODS || 'minvar,mad').split(',')) {
    const k = method === 'mad' && n >= 100000 ? 1 : runs;
    const one = [], all = [], web = [], ctl = [];
    let want = null;
    for (let i = 0; i < k; i++) {
      const c = cli(file, ['--root', method, ...(method === 'mad' ? ['--threads', '1'] : [])]);
      one.push(c.ms);
      want = c.out;
      if (method === 'mad') all.push(cli(file, ['--root', method]).ms);
      const w = await inPage(text, method);
      if (w.out !== want) throw new Error(`the page's ${method} at ${n} leaves is not the program's`);
      web.push(w.ms);
      if (method === 'minvar') ctl.push(await throughControls(file, method));
      process.stderr.write('.');
    }
    rows.push({n, method, mb: (text.length / 1048576).toFixed(2), one: median(one),
               all: all.length ? median(all) : null, web: median(web), ctl: ctl.length ? median(ctl) : null});
    process.stderr.write(JSON.stringify(rows.at(-1)) + '\n');
  }
}
await browser.close();
fs.rmSync(work, {recursive: true, force: true});
process.stderr.write('\n');
const f = (v) => (v === null ? '' : v >= 1000 ? (v / 1000).toFixed(2) + ' s' : v.toFixed(1) + ' ms');
console.log(`| leaves | MiB | root | program, 1 thread | program, ${os.cpus().length} cores | page, root() | page ÷ program (1 thread) | page, file to drawing |`);
console.log('|---:|---:|---|---:|---:|---:|---:|---:|');
for (const r of rows)
  console.log(`| ${r.n.toLocaleString('en')} | ${r.mb} | ${r.method} | ${f(r.one)} | ${f(r.all)} | ${f(r.web)} | ${(r.web / r.one).toFixed(2)} | ${f(r.ctl)} |`);
