// The web benchmark: the CPU time the game's page costs per second of play,
// summed over all of headless Chromium's processes, against floor pages that
// draw the same 300 cells every frame with no rules (one per way of drawing),
// each page in turn, round after round, so that a change in the machine's
// load falls on all of them alike. Then the time from navigation to the
// page's first frame, and the site's size. A measurement, not a test: it
// judges nothing and prints its figures.
//
// Usage: node measure.mjs --site DIR --floor DIR --modules DIR
//            [--seconds N] [--rounds N] [--browser PATH]
// --modules names the folder whose node_modules holds puppeteer-core (the
// browser tests' pinned install).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

function options() {
  const args = process.argv.slice(2);
  const chosen = {
    seconds: 10, rounds: 5, settle: 2, loads: 5, browser: '/usr/bin/chromium',
    pages: 'game,frame,atlas,small',
  };
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, '');
    if (!(name in chosen) && !['site', 'floor', 'modules'].includes(name)) {
      throw new Error(`unknown option ${args[i]}`);
    }
    chosen[name] = typeof chosen[name] === 'number' ? Number(args[i + 1]) : args[i + 1];
  }
  for (const name of ['site', 'floor', 'modules']) {
    if (!chosen[name]) {
      throw new Error(`--${name} DIR is needed`);
    }
  }
  return chosen;
}

const chosen = options();
const require = createRequire(path.join(path.resolve(chosen.modules), 'package.json'));
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  console.error(`measure_web: no puppeteer-core under ${chosen.modules}/node_modules; ` +
                `install the browser tests' packages there first (npm ci in ${chosen.modules})`);
  process.exit(1);
}

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Both sites from one loopback server: /site/ and /floor/.
function serve() {
  const roots = { site: path.resolve(chosen.site), floor: path.resolve(chosen.floor) };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const [, top, ...rest] = url.pathname.split('/');
    const root = roots[top];
    const file = root && path.join(root, rest.join('/') || 'index.html');
    if (!file || !file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// The CPU time, in milliseconds, of a process and all its descendants alive
// now, with what their finished children had used.
function treeCpuMs(rootPid) {
  const parents = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // gone meanwhile
    }
    // The fields after the command's name, which may hold spaces and ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(entry), Number(fields[1]));
    // utime, stime, cutime, cstime: fields 14 to 17 of the whole line.
    times.set(Number(entry), fields.slice(11, 15).reduce((sum, t) => sum + Number(t), 0));
  }
  let ticks = 0;
  for (const [pid, time] of times) {
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p === rootPid) {
        ticks += time;
        break;
      }
      if (!parents.has(p)) {
        break;
      }
    }
  }
  return ticks * 1000 / TICKS_PER_SECOND;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Injected by the measurement, not part of any page: when the first draw
// call reaches the screen's canvas, and how many animation frames ran.
function probe() {
  const context = CanvasRenderingContext2D.prototype;
  for (const name of ['putImageData', 'drawImage']) {
    const original = context[name];
    context[name] = function (...args) {
      if (this.canvas.id === 'screen' && window.pwrFirstDrawMs === undefined) {
        window.pwrFirstDrawMs = performance.now();
      }
      return original.apply(this, args);
    };
  }
  window.pwrFrames = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    window.pwrFrames += 1;
    callback(time);
  });
}

async function openPage(context, url) {
  const page = await context.newPage();
  await page.setViewport({ width: 800, height: 600 });
  await page.evaluateOnNewDocument(probe);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.pwrFirstDrawMs !== undefined, { timeout: 30000 });
  return page;
}

// CPU milliseconds per second of play, and frames per second, of one page.
async function cpuPerSecond(browser, url) {
  const page = await openPage(browser.defaultBrowserContext(), url);
  await sleep(chosen.settle * 1000);
  const pid = browser.process().pid;
  const framesBefore = await page.evaluate(() => window.pwrFrames);
  const cpuBefore = treeCpuMs(pid);
  const wallBefore = performance.now();
  await sleep(chosen.seconds * 1000);
  const cpuAfter = treeCpuMs(pid);
  const wallAfter = performance.now();
  const framesAfter = await page.evaluate(() => window.pwrFrames);
  const failure = await page.evaluate(() => document.getElementById('failure')?.textContent);
  await page.close();
  if (failure) {
    throw new Error(`${url}: ${failure}`);
  }
  const seconds = (wallAfter - wallBefore) / 1000;
  return { cpu: (cpuAfter - cpuBefore) / seconds, fps: (framesAfter - framesBefore) / seconds };
}

async function firstFrameMs(browser, url) {
  // A context of its own, so that nothing is cached from the last load.
  const context = await browser.createBrowserContext();
  const page = await openPage(context, url);
  const ms = await page.evaluate(() => window.pwrFirstDrawMs);
  await context.close();
  return ms;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function siteSize(dir) {
  return fs.readdirSync(dir).map((name) => ({ name, bytes: fs.statSync(path.join(dir, name)).size }));
}

const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;
// --pages chooses among these, by key; the game and the floor that draws as
// it does come first.
const ALL_PAGES = [
  { key: 'game', name: 'game', url: `${origin}/site/` },
  { key: 'frame', name: 'floor, frame composed in wasm, one putImageData',
    url: `${origin}/floor/?draw=frame` },
  { key: 'atlas', name: 'floor, atlas of tinted icons, 300 drawImage',
    url: `${origin}/floor/?draw=atlas` },
  { key: 'small', name: 'floor, 160 x 120 frame, putImageData and one scaled drawImage',
    url: `${origin}/floor/?draw=small` },
];
const pages = ALL_PAGES.filter((p) => chosen.pages.split(',').includes(p.key));

const browser = await puppeteer.launch({
  executablePath: chosen.browser,
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  const samples = new Map(pages.map((p) => [p.name, []]));
  for (let round = 0; round < chosen.rounds; ++round) {
    // Each round in another order, so that no page always follows another.
    const order = pages.map((_, i) => pages[(i + round) % pages.length]);
    for (const page of order) {
      const sample = await cpuPerSecond(browser, page.url);
      samples.get(page.name).push(sample);
      console.log(`round ${round + 1}: ${page.name}: ${sample.cpu.toFixed(1)} ms CPU/s ` +
                  `at ${sample.fps.toFixed(1)} frames/s`);
    }
  }

  console.log(`\nCPU time per second of play, all of Chromium's processes, median of ` +
              `${chosen.rounds} runs of ${chosen.seconds} s:`);
  const cpu = new Map();
  for (const page of pages) {
    const runs = samples.get(page.name);
    cpu.set(page.name, median(runs.map((s) => s.cpu)));
    console.log(`  ${page.name}: ${cpu.get(page.name).toFixed(1)} ms/s ` +
                `(${median(runs.map((s) => s.fps)).toFixed(1)} frames/s)`);
  }
  const floors = pages.filter((p) => p.key !== 'game');
  if (floors.length > 0) {
    const cheapest = floors.reduce((a, b) => (cpu.get(a.name) <= cpu.get(b.name) ? a : b));
    console.log(`  cheapest floor: ${cheapest.name}`);
  }
  // The game draws as the frame floor does.
  const floorOfGame = pages.find((p) => p.key === 'frame');
  if (cpu.has('game') && floorOfGame) {
    console.log(`  game / its floor (${floorOfGame.name}): ` +
                `${(cpu.get('game') / cpu.get(floorOfGame.name)).toFixed(3)}`);
  }

  const loads = [];
  for (let i = 0; i < chosen.loads; ++i) {
    loads.push(await firstFrameMs(browser, ALL_PAGES[0].url));
  }
  console.log(`\nNavigation to the first frame, loopback server, nothing cached: median ` +
              `${median(loads).toFixed(0)} ms of ${chosen.loads} loads ` +
              `(${loads.map((ms) => ms.toFixed(0)).join(', ')})`);
} finally {
  await browser.close();
  server.close();
}

const files = siteSize(chosen.site);
const total = files.reduce((sum, f) => sum + f.bytes, 0);
console.log(`\nThe site: ${(total / 1024).toFixed(1)} KiB in ${files.length} files`);
for (const f of files) {
  console.log(`  ${f.name}: ${f.bytes} bytes`);
}
