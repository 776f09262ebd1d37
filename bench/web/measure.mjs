// The web benchmark: the CPU time the game's page costs per second of play,
// summed over all of headless Chromium's processes, while its maze is built
// and while the craft then waits for a key, against floor pages with no
// rules: pages that draw the same 300 cells every frame (one per way of
// drawing), and one that asks for every frame and draws nothing. Each page
// at each of the set-ups (a viewport and a screen density, which fix how
// many screen pixels a block gets) in turn, round after round, so that a
// change in the machine's load falls on all of them alike. Then the time
// from navigation to the page's first frame, and the site's size. A
// measurement, not a test: it prints its figures and whether the game's page
// keeps within its bounds, and stops only for a page that does not run or a
// set-up that does not give the page the scale it stands for.
//
// Usage: node measure.mjs --site DIR --floor DIR --modules DIR --craft PATTERN
//            [--seconds N] [--rounds N] [--browser PATH] [--pages KEY,...]
//            [--setups WxH@R,...]
// --modules names the folder whose node_modules holds puppeteer-core (the
// browser tests' pinned install); --craft is the craft's 8 x 8 pattern as the
// rules' glyphs write it (0x...), by which the page is seen to be in play.
// --setups lists the viewports, in CSS pixels, each at its screen pixels per
// CSS pixel: 800x600@1, the window measured from the first, gives a block
// 5 x 5 screen pixels; 1280x630@1.5 is a browser maximised on a
// 1920 x 1080 screen at a display scaling of 150 %, where a block is 7 x 7
// on a canvas of 1120 x 840.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

function options() {
  const args = process.argv.slice(2);
  const chosen = {
    seconds: 8, rounds: 5, settle: 2, loads: 5, browser: '/usr/bin/chromium',
    pages: 'game,frame,atlas,idle', setups: '800x600@1,1280x630@1.5',
  };
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, '');
    if (!(name in chosen) && !['site', 'floor', 'modules', 'craft'].includes(name)) {
      throw new Error(`unknown option ${args[i]}`);
    }
    chosen[name] = typeof chosen[name] === 'number' ? Number(args[i + 1]) : args[i + 1];
  }
  for (const name of ['site', 'floor', 'modules', 'craft']) {
    if (!chosen[name]) {
      throw new Error(`--${name} is needed`);
    }
  }
  return chosen;
}

// The page's picture, in blocks: its canvas is this many times k screen
// pixels, k the largest whole number of screen pixels per block that fits.
const PICTURE_WIDTH = 160;
const PICTURE_HEIGHT = 120;

// A set-up as --setups writes it, with the blocks' size its viewport should
// give the page: the same sum as the page's own, made here from the figures
// alone, so that a page or a browser that lays out otherwise is caught.
function readSetUp(text) {
  const match = /^(\d+)x(\d+)@([\d.]+)$/.exec(text);
  if (!match) {
    throw new Error(`a set-up is WIDTHxHEIGHT@RATIO, not ${text}`);
  }
  const [width, height, ratio] = match.slice(1).map(Number);
  const scale = Math.min(Math.floor(width * ratio / PICTURE_WIDTH + 1e-6),
                         Math.floor(height * ratio / PICTURE_HEIGHT + 1e-6));
  if (scale < 1) {
    throw new Error(`${text} has room for less than one screen pixel per block`);
  }
  return { key: text, width, height, ratio, scale };
}

const chosen = options();
const setups = chosen.setups.split(',').map(readSetUp);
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
// call reaches the screen's canvas, the last image put (the game's frame in
// its module's memory, a pixel to a block, read without reading the canvas
// back, which could change how the browser keeps the canvas; put onto the
// picture-sized canvas the shown one is enlarged from), and how many
// animation frames ran.
function probe() {
  const context = CanvasRenderingContext2D.prototype;
  for (const name of ['putImageData', 'drawImage']) {
    const original = context[name];
    context[name] = function (...args) {
      if (this.canvas.id === 'screen') {
        window.pwrFirstDrawMs ??= performance.now();
      }
      if (name === 'putImageData') {
        window.pwrImage = args[0];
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

// Whether the game's frame shows the craft, white on black, in any cell:
// then the maze is built and the level is in play. The frame holds a pixel
// for each pattern pixel, 8 x 8 to a cell; row y of the pattern is byte y
// from the least significant end, and in it column x is bit 7 - x.
function showsCraft(pattern) {
  const image = window.pwrImage;
  if (!image) {
    return false;
  }
  const bits = BigInt(pattern);
  const { data, width } = image;
  for (let top = 0; top + 8 <= image.height; top += 8) {
    for (let left = 0; left + 8 <= width; left += 8) {
      let same = true;
      for (let y = 0; y < 8 && same; ++y) {
        for (let x = 0; x < 8 && same; ++x) {
          const lit = ((bits >> BigInt(8 * y + 7 - x)) & 1n) === 1n;
          const i = 4 * ((top + y) * width + left + x);
          const white = data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255;
          const black = data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0;
          same = lit ? white : black;
        }
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

// A page opened at a set-up, once it has drawn; its shown canvas must be the
// picture at the set-up's scale, or the figures would be another set-up's.
async function openPage(context, url, setup) {
  const page = await context.newPage();
  await page.setViewport({ width: setup.width, height: setup.height,
                           deviceScaleFactor: setup.ratio });
  await page.evaluateOnNewDocument(probe);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.pwrFirstDrawMs !== undefined, { timeout: 30000 });
  const canvas = await page.evaluate(() => {
    const shown = document.getElementById('screen');
    return { width: shown.width, height: shown.height };
  });
  const expected = { width: PICTURE_WIDTH * setup.scale, height: PICTURE_HEIGHT * setup.scale };
  if (canvas.width !== expected.width || canvas.height !== expected.height) {
    await page.close();
    throw new Error(`${url} at ${setup.key}: a canvas of ${canvas.width} x ${canvas.height}, ` +
                    `not ${expected.width} x ${expected.height} (${setup.scale} screen pixels ` +
                    `per block)`);
  }
  return page;
}

// CPU milliseconds per second of play, and frames per second, of an open
// page over the next chosen.seconds.
async function cpuPerSecond(browser, page) {
  const pid = browser.process().pid;
  const framesBefore = await page.evaluate(() => window.pwrFrames);
  const cpuBefore = treeCpuMs(pid);
  const wallBefore = performance.now();
  await sleep(chosen.seconds * 1000);
  const cpuAfter = treeCpuMs(pid);
  const wallAfter = performance.now();
  const framesAfter = await page.evaluate(() => window.pwrFrames);
  const seconds = (wallAfter - wallBefore) / 1000;
  return { cpu: (cpuAfter - cpuBefore) / seconds, fps: (framesAfter - framesBefore) / seconds };
}

async function failureOf(page) {
  return page.evaluate(() => document.getElementById('failure')?.textContent);
}

const showsCraftNow = (page) => page.evaluate(showsCraft, chosen.craft);

// The build takes 668 steps, over 11 s of play: the first sample lies inside
// it, and the page must not be in play yet when it ends. The second starts
// once the craft is shown, waiting at the start for a key that never comes.
async function gameSamples(browser, url, setup) {
  const page = await openPage(browser.defaultBrowserContext(), url, setup);
  try {
    await sleep(chosen.settle * 1000);
    const build = await cpuPerSecond(browser, page);
    if (await showsCraftNow(page)) {
      throw new Error('the maze was built before the build\'s sample ended: give it fewer --seconds');
    }
    await page.waitForFunction(showsCraft, { timeout: 30000, polling: 250 }, chosen.craft);
    await sleep(chosen.settle * 1000);
    const wait = await cpuPerSecond(browser, page);
    const failure = await failureOf(page);
    if (failure) {
      throw new Error(`${url}: ${failure}`);
    }
    return { build, wait };
  } finally {
    await page.close();
  }
}

async function floorSample(browser, url, setup) {
  const page = await openPage(browser.defaultBrowserContext(), url, setup);
  try {
    await sleep(chosen.settle * 1000);
    const sample = await cpuPerSecond(browser, page);
    const failure = await failureOf(page);
    if (failure) {
      throw new Error(`${url}: ${failure}`);
    }
    return sample;
  } finally {
    await page.close();
  }
}

async function firstFrameMs(browser, url, setup) {
  // A context of its own, so that nothing is cached from the last load.
  const context = await browser.createBrowserContext();
  const page = await openPage(context, url, setup);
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
// --pages chooses among these, by key; the game and the floor it is held to
// while building come first. The game gives two samples a load. A floor that
// puts a small frame and has the canvas enlarge it is gone: that is what the
// page's own screen does for every frame now, and so the frame floor.
const GAME_SAMPLES = [
  { key: 'build', name: 'game, the maze being built' },
  { key: 'wait', name: 'game, the craft waiting for a key' },
];
const ALL_PAGES = [
  { key: 'game', name: 'game', url: `${origin}/site/` },
  { key: 'frame', name: 'floor, whole frame composed in wasm and put through the page\'s screen',
    url: `${origin}/floor/?draw=frame` },
  { key: 'atlas', name: 'floor, atlas of tinted icons at the page\'s scale, 300 drawImage',
    url: `${origin}/floor/?draw=atlas` },
  { key: 'idle', name: 'floor, every frame asked for, nothing drawn',
    url: `${origin}/floor/?draw=none` },
];
const pages = ALL_PAGES.filter((p) => chosen.pages.split(',').includes(p.key));
const measured = pages.flatMap((p) => (p.key === 'game' ? GAME_SAMPLES : [p]));
const nameOf = (key) => measured.find((m) => m.key === key).name;

// What the game's page is held to at every set-up: with the craft waiting, at
// most 1.3 times the page that draws nothing; while the maze is built, no
// more than the floor that puts the whole frame every step.
const BOUNDS = [
  { of: 'wait', to: 'idle', most: 1.3 },
  { of: 'build', to: 'frame', most: 1.0 },
  { of: 'build', to: 'idle' },
];

const browser = await puppeteer.launch({
  executablePath: chosen.browser,
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  // Every sample by its set-up and name: the game's two, then each floor's.
  const samples = new Map();
  const keep = (setup, key, sample, round) => {
    const id = `${setup.key} ${key}`;
    if (!samples.has(id)) {
      samples.set(id, []);
    }
    samples.get(id).push(sample);
    console.log(`round ${round + 1}, ${setup.key}: ${nameOf(key)}: ${sample.cpu.toFixed(1)} ms ` +
                `CPU/s at ${sample.fps.toFixed(1)} frames/s`);
  };
  const visits = setups.flatMap((setup) => pages.map((page) => ({ setup, page })));
  for (let round = 0; round < chosen.rounds; ++round) {
    // Each round in another order, so that no page always follows another.
    const order = visits.map((_, i) => visits[(i + round) % visits.length]);
    for (const { setup, page } of order) {
      if (page.key === 'game') {
        const { build, wait } = await gameSamples(browser, page.url, setup);
        keep(setup, 'build', build, round);
        keep(setup, 'wait', wait, round);
      } else {
        keep(setup, page.key, await floorSample(browser, page.url, setup), round);
      }
    }
  }

  for (const setup of setups) {
    console.log(`\n${setup.width} x ${setup.height} CSS pixels at ${setup.ratio} screen pixels ` +
                `per CSS pixel: ${setup.scale} x ${setup.scale} screen pixels a block, a canvas ` +
                `of ${PICTURE_WIDTH * setup.scale} x ${PICTURE_HEIGHT * setup.scale}. CPU time ` +
                `per second of play, all of Chromium's processes, median (and range) of ` +
                `${chosen.rounds} runs of ${chosen.seconds} s:`);
    const cpu = new Map();
    for (const m of measured) {
      const runs = samples.get(`${setup.key} ${m.key}`) ?? [];
      if (runs.length === 0) {
        continue;
      }
      const times = runs.map((r) => r.cpu);
      cpu.set(m.key, median(times));
      console.log(`  ${m.name}: ${cpu.get(m.key).toFixed(1)} ms/s ` +
                  `(${Math.min(...times).toFixed(1)} to ${Math.max(...times).toFixed(1)}; ` +
                  `${median(runs.map((r) => r.fps)).toFixed(1)} frames/s)`);
    }
    for (const { of, to, most } of BOUNDS) {
      if (cpu.has(of) && cpu.has(to)) {
        const ratio = cpu.get(of) / cpu.get(to);
        const judged = most === undefined ? ''
          : ratio <= most ? ` (at most ${most.toFixed(1)}: within)`
            : ` (at most ${most.toFixed(1)}: OVER)`;
        console.log(`  ${nameOf(of)} / ${nameOf(to)}: ${ratio.toFixed(3)}${judged}`);
      }
    }
  }

  // At the first set-up: how soon the first frame comes hangs on the
  // download and the start, not on the canvas's size.
  const loads = [];
  for (let i = 0; i < chosen.loads; ++i) {
    loads.push(await firstFrameMs(browser, ALL_PAGES[0].url, setups[0]));
  }
  if (loads.length > 0) {
    console.log(`\nNavigation to the first frame at ${setups[0].key}, loopback server, nothing ` +
                `cached: median ${median(loads).toFixed(0)} ms of ${chosen.loads} loads ` +
                `(${loads.map((ms) => ms.toFixed(0)).join(', ')})`);
  }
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
