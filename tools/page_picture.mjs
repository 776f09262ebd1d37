// Takes a screenshot of the game's page as a player sees it, for the README:
// the built site opened from disk in headless Chromium at a viewport of
// WIDTH x HEIGHT CSS pixels and RATIO screen pixels to each, once the first
// maze is built and the craft waits on its start. The PNG holds a pixel for
// each screen pixel.
//
//   node page_picture.mjs MODULES SITE_DIR OUT.png WIDTH HEIGHT RATIO
//
// MODULES is a folder whose node_modules holds puppeteer-core (the browser
// tests' pinned install).
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, site, out, width, height, ratio] = process.argv.slice(2);
if (!modules || !site || !out || !(Number(width) > 0) || !(Number(height) > 0) ||
    !(Number(ratio) > 0)) {
    console.error('usage: page_picture.mjs MODULES SITE_DIR OUT.png WIDTH HEIGHT RATIO');
    process.exit(2);
}
const require = createRequire(path.join(path.resolve(modules), 'package.json'));
const puppeteer = require('puppeteer-core');

// The first maze takes 668 steps at 60 a second to build; the craft is on
// its start from then on, waiting for a key.
const BUILT_MS = 12500;

const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run',
    '--disable-sync', '--no-default-browser-check', '--disable-dev-shm-usage'];
// Chromium's sandbox refuses to start as root; anyone else keeps it.
if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
}
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
try {
    const page = await browser.newPage();
    await page.setViewport({
        width: Number(width), height: Number(height), deviceScaleFactor: Number(ratio),
    });
    await page.goto(pathToFileURL(path.join(path.resolve(site), 'index.html')).href,
                    { waitUntil: 'load' });
    await new Promise((resolve) => setTimeout(resolve, BUILT_MS));
    await page.screenshot({ path: out, type: 'png' });
} finally {
    await browser.close();
}
