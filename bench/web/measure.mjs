// The web benchmark: the CPU time the game's page costs per second of play,
// summed over all of headless Chromium's processes, while its maze is built
// and while the craft then waits for a key, against floor pages with no
// rules: pages that draw the same 300 cells every frame (one per way of
// drawing), and one that asks for every frame and draws nothing. Each page in
// turn, round after round, so that a change in the machine's load falls on
// all of them alike. Then the time from navigation to the page's first frame,
// and the site's size. A measurement, not a test: it judges nothing and
// prints its figures.
//
// Usage: node measure.mjs --site DIR --floor DIR --modules DIR --craft PATTERN
//            [--seconds N] [--rounds N] [--browser PATH] [--pages KEY,...]
//            [--ratio R]
// --modules names the folder whose node_modules holds puppeteer-core (the
// browser tests' pinned install); --craft is the craft's 8 x 8 pattern as the
// rules' glyphs write it (0x...), by which the page is seen to be in play.
// --ratio is the screen's pixels per CSS pixel (1 unless given), for a
// player's display scaling: at 2 the 800 x 600 viewport holds the picture
// at two screen pixels to each of its own.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

function options() {
  const args = process.argv.slice(2);
  const chosen = {
    seconds: 8, rounds: 5, settle: 2, loads: 5, browser: '/usr/bin/chromium',
    pages: 'game,frame,atlas,small,idle', ratio: 1,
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
// call reaches the screen's canvas, the last image put (the game's frame in
// its module's memory, read without reading the canvas back, which could
// change how the browser keeps the canvas; put onto the screen's canvas, or
// at a display scaling onto the picture-sized canvas it is enlarged from),
// and how many animation frames ran.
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
// then the maze is built and the level is in play. Each pattern pixel is
// read in the middle of its 4 x 4 block; row y of the pattern is byte y from
// the least significant end, and in it column x is bit 7 - x.
function showsCraft(pattern) {
  const image = window.pwrImage;
  if (!image) {
    return false;
  }
  const bits = BigInt(pattern);
  const { data, width } = image;
  for (let top = 0; top + 32 <= image.height; top += 32) {
    for (let left = 0; left + 32 <= width; left += 32) {
      let same = true;
      for (let y = 0; y < 8 && same; ++y) {
        for (let x = 0; x < 8 && same; ++x) {
          const lit = ((bits >> BigInt(8 * y + 7 - x)) & 1n) === 1n;
          const i = 4 * ((top + 4 * y + 2) * width + left + 4 * x + 2);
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

async function openPage(context, url) {
  const page = await context.newPage();
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: chosen.ratio });
  await page.evaluateOnNewDocument(probe);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.pwrFirstDrawMs !== undefined, { timeout: 30000 });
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
async function gameSamples(browser, url) {
  const page = await openPage(browser.defaultBrowserContext(), url);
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

async function floorSample(browser, url) {
  const page = await openPage(browser.defaultBrowserContext(), url);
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
// it once did come first. The game gives two samples a load.
const GAME_SAMPLES = [
  { key: 'build', name: 'game, the maze being built' },
  { key: 'wait', name: 'game, the craft waiting for a key' },
];
const ALL_PAGES = [
  { key: 'game', name: 'game', url: `${origin}/site/` },
  { key: 'frame', name: 'floor, frame composed in wasm, one putImageData',
    url: `${origin}/floor/?draw=frame` },
  { key: 'atlas', name: 'floor, atlas of tinted icons, 300 drawImage',
    url: `${origin}/floor/?draw=atlas` },
  { key: 'small', name: 'floor, 160 x 120 frame, putImageData and one scaled drawImage',
    url: `${origin}/floor/?draw=small` },
  { key: 'idle', name: 'floor, every frame asked for, nothing drawn',
    url: `${origin}/floor/?draw=none` },
];
const pages = ALL_PAGES.filter((p) => chosen.pages.split(',').includes(p.key));

const browser = await puppeteer.launch({
  executablePath: chosen.browser,
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  // Every sample by its name: the game's two, then each floor's.
  const measured = pages.flatMap((p) => (p.key === 'game' ? GAME_SAMPLES : [p]));
  const samples = new Map(measured.map((m) => [m.name, []]));
  const keep = (name, sample, round) => {
    samples.get(name).push(sample);
    console.log(`round ${round + 1}: ${name}: ${sample.cpu.toFixed(1)} ms CPU/s ` +
                `at ${sample.fps.toFixed(1)} frames/s`);
  };
  for (let round = 0; round < chosen.rounds; ++round) {
    // Each round in another order, so that no page always follows another.
    const order = pages.map((_, i) => pages[(i + round) % pages.length]);
    for (const page of order) {
      if (page.key === 'game') {
        const { build, wait } = await gameSamples(browser, page.url);
        keep(GAME_SAMPLES[0].name, build, round);
        keep(GAME_SAMPLES[1].name, wait, round);
      } else {
        keep(page.name, await floorSample(browser, page.url), round);
      }
    }
  }

  console.log(`\nCPU time per second of play, all of Chromium's processes, median of ` +
              `${chosen.rounds} runs of ${chosen.seconds} s, ${chosen.ratio} screen pixels ` +
              `per CSS pixel:`);
  const cpu = new Map();
  for (const m of measured) {
    const runs = samples.get(m.name);
    cpu.set(m.key, median(runs.map((s) => s.cpu)));
    console.log(`  ${m.name}: ${cpu.get(m.key).toFixed(1)} ms/s ` +
                `(${median(runs.map((s) => s.fps)).toFixed(1)} frames/s)`);
  }
  const drawingFloors = pages.filter((p) => !['game', 'idle'].includes(p.key));
  if (drawingFloors.length > 0) {
    const cheapest = drawingFloors.reduce((a, b) => (cpu.get(a.key) <= cpu.get(b.key) ? a : b));
    console.log(`  cheapest floor that draws every frame: ${cheapest.name}`);
  }
  // The build against the floor that composes and puts the whole frame each
  // step, as the game once did; the wait against the floor that draws
  // nothing, which the game should come close to (at most 1.3 times).
  const ratio = (of, to) => {
    if (cpu.has(of) && cpu.has(to)) {
      const name = (key) => measured.find((m) => m.key === key).name;
      console.log(`  ${name(of)} / ${name(to)}: ${(cpu.get(of) / cpu.get(to)).toFixed(3)}`);
    }
  };
  ratio('build', 'frame');
  ratio('build', 'idle');
  ratio('wait', 'idle');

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
