// The browser tests' driver, its entry point: reads the command line into one
// options object, starts the engine's browser (puppeteer_browser.mjs or
// webkit_browser.mjs) and runs the line protocol. Depends on node, those two,
// the page's probes (probes.mjs) and the PNG decoder (png.mjs).
//
// Drives one of Debian's browsers for the browser tests, one command per line
// on stdin, one reply per line back (where, see below): "ok" and what was
// asked for, or "fail" and why. A reply that lists things says how many on its own line
// ("ok 3") and then gives one line each. The tests judge the page only by
// what this reports of it: the canvas's pixels, the title, the console, the
// requests, the scroll position and what the page has stored. Keys reach the
// page as the browser's own input events, never as calls into its code. A
// page may be another page's frame: after "frame", everything is read from
// the document of the top page's first frame, and "scroll" moves the top page.
//
//   node driver.mjs chromium|firefox|webkit PROXY [without-webassembly|without-canvas]
//       [ratio=R] [certificate=FILE] [default-context] [--replies-fd=N]
//
// PROXY (host:port) is the browser's proxy for everything the page asks for,
// loopback addresses included: the tests' static server (serve.py), which so
// sees every request and every connection of the page's from outside it,
// wherever they point. Only the page's own browsing goes there, not the
// browser's own traffic (updates, settings, time): Chromium and Firefox take
// it for the page's browser context alone, WebKit for its whole session,
// which has none.
//
// default-context opens the page in the browser's default context instead,
// as a player's own profile has it, where Chromium does what it leaves out
// in any other context, which it keeps as apart as an incognito window (it
// fetches the page's app manifest, for one). No proxy applies there: the
// page's requests are known by the browser's own account alone. WebKit's
// session has one context, its default, so there it changes nothing.
//
// The replies go to file descriptor N (stdout without it). The tests give
// them a pipe of their own and keep stdout with stderr: the browser's own
// stdout and stderr are passed on to this driver's, so that a browser that
// fails to start leaves its reason where the test reports it, and nothing a
// browser prints can pass for a reply.
//
// The second argument gives the browser a feature less, for the page's
// failure report: WebAssembly turned off by the engine's own switch, or a
// canvas whose 2D context is never granted (a script run before the page's
// own, in Chromium and Firefox; WebKit's driver runs none, so there it fails).
// ratio=R starts it with R screen pixels to a CSS pixel, as a screen at a
// display scaling of 100 R % gives: Chromium's emulated device scale factor,
// Firefox's layout.css.devPixelsPerPx, WebKitGTK's GDK_SCALE (whole numbers
// only, so another ratio fails there). 1 by default.
//
// certificate=FILE, a PEM certificate (the tests' server makes one for each
// run over https), is trusted by this browser alone, as a real host's is by
// every browser: the page's https is then a secure context whose service
// worker registers and runs. Nothing is installed on the system.
//
// chromium and firefox-esr run headless under puppeteer-core (Firefox through
// WebDriver BiDi). WebKitGTK has no headless mode and no BiDi yet: its
// MiniBrowser runs on the X server in DISPLAY, driven through WebKitWebDriver
// by WebDriver's classic HTTP protocol, which needs nothing from npm.
import { writeFileSync, writeSync } from 'node:fs';
import readline from 'node:readline';

import { pictureOf, pngPixels, ppm } from './png.mjs';
import {
    BUILD_MARKS, KEYS_SEEN, LAYOUT, NAVIGATION, PICTURE_BLOCK, PLACEMENT, READ_CANVAS,
    READ_CANVAS_PNG, READ_IMAGE, REPORT_VIEW, RUN_FRAMES, SCROLLS, SHOWN, STORAGE, TOUCH_ICON,
    VISIBILITY, WATCH_KEYS, WORKER,
} from './probes.mjs';
import { PuppeteerBrowser } from './puppeteer_browser.mjs';
import { WebKitBrowser } from './webkit_browser.mjs';

const REPLIES_FD_OPTION = '--replies-fd=';
const repliesOption = process.argv.slice(2).find((arg) => arg.startsWith(REPLIES_FD_OPTION));
const [engine, proxy = '', ...flags] =
    process.argv.slice(2).filter((arg) => !arg.startsWith(REPLIES_FD_OPTION));
const lacking = flags.find((flag) => flag.startsWith('without-')) ?? '';
const ratioOption = flags.find((flag) => flag.startsWith('ratio='));
const ratio = ratioOption ? Number(ratioOption.slice('ratio='.length)) : 1;
const certificateOption = flags.find((flag) => flag.startsWith('certificate='));
const certificate = certificateOption ? certificateOption.slice('certificate='.length) : '';
const inDefaultContext = flags.includes('default-context');
const repliesFd = repliesOption === undefined ? 1 : Number(repliesOption.slice(REPLIES_FD_OPTION.length));
// Another program in place of the engine's browser (MiniBrowser for WebKit),
// for the tests of a browser that cannot start.
const browserOverride = process.env.PWR_BROWSER_EXECUTABLE || undefined;

// One reply, whole, before anything else happens: the driver may end right
// after it.
function reply(text) {
    const bytes = Buffer.from(`${text}\n`);
    for (let written = 0; written < bytes.length;) {
        written += writeSync(repliesFd, bytes, written);
    }
}

// All that the engine's driver is told of the command line (see the class's
// own module for what each engine makes of it).
const options = Object.freeze({
    engine, proxy, lacking, ratio, certificate, inDefaultContext, browserOverride,
});
const browser = engine === 'webkit' ? new WebKitBrowser(options) : new PuppeteerBrowser(options);
// Closed once, whichever of quit, the end of stdin or SIGTERM comes first.
let closing = null;
function closeBrowser() {
    closing ??= browser.quit();
    return closing;
}

const commands = {
    async open(url, width, height) {
        await browser.open(url, Number(width), Number(height));
        return 'ok';
    },
    async title() {
        return `ok ${await browser.title()}`;
    },
    // A new size for the page's viewport, in CSS pixels, the page kept.
    // Replies "ok" once it has that size, or "ok unreachable" and why where
    // the browser's window cannot be made that small.
    async viewport(width, height) {
        const unreachable = await browser.resize(Number(width), Number(height));
        return unreachable ? `ok unreachable ${unreachable}` : 'ok';
    },
    // Writes the viewport as the screen shows it to a PPM file, a pixel of
    // the file to a screen pixel.
    async screenshot(file) {
        const { width, height, rgb } = pngPixels(await browser.screenshot());
        writeFileSync(file, ppm(width, height, rgb));
        return `ok ${width} ${height}`;
    },
    // Writes the page's picture of `width` x `height` pixels, made of blocks
    // of 4 x 4, as its canvas holds it (a square of whole canvas pixels to
    // each block), to a PPM file: every pixel ("full") or the middle of each
    // block ("blocks"); replies with the browser's clock (in milliseconds)
    // at the moment of the read and whether the page is visible. Read in
    // full, every square of canvas pixels that stands for a block must be of
    // one colour.
    async capture(file, how, width, height) {
        const full = how === 'full';
        const pictureWidth = Number(width);
        const pictureHeight = Number(height);
        const shot = await browser.evaluate(full ? READ_CANVAS_PNG : READ_CANVAS,
                                            { step: PICTURE_BLOCK, pictureWidth, pictureHeight });
        if (!shot) {
            return 'fail no canvas with the id "screen"';
        }
        if (shot.misfit) {
            return `fail the canvas is ${shot.misfit}, no whole multiple of the picture's ` +
                `${pictureWidth / PICTURE_BLOCK} x ${pictureHeight / PICTURE_BLOCK} blocks`;
        }
        if (full) {
            const prefix = 'data:image/png;base64,';
            if (!shot.png.startsWith(prefix)) {
                return `fail the canvas gave ${shot.png.slice(0, 40)}`;
            }
            const canvas = pngPixels(Buffer.from(shot.png.slice(prefix.length), 'base64'));
            const picture = pictureOf(canvas, pictureWidth, pictureHeight, PICTURE_BLOCK);
            if (picture.wrong) {
                return `fail ${picture.wrong}`;
            }
            writeFileSync(file, ppm(pictureWidth, pictureHeight, picture.rgb));
        } else {
            writeFileSync(file, ppm(shot.width, shot.height, Buffer.from(shot.rgb, 'base64')));
        }
        return `ok ${shot.now} ${shot.visibility}`;
    },
    async down(code) {
        await browser.keyDown(code);
        return 'ok';
    },
    async up(code) {
        await browser.keyUp(code);
        return 'ok';
    },
    async press(code) {
        await browser.keyDown(code);
        await browser.keyUp(code);
        return 'ok';
    },
    async click(x, y) {
        await browser.click(Number(x), Number(y));
        return 'ok';
    },
    // A key with a modifier held, both by KeyboardEvent.code: "ControlLeft KeyW".
    async chord(modifier, code) {
        await browser.chord(modifier, code);
        return 'ok';
    },
    async watchkeys() {
        await browser.evaluate(WATCH_KEYS);
        return 'ok';
    },
    // The keydowns seen since watchkeys, one a line: "code prevented|default
    // focused".
    async keys() {
        const lines = await browser.evaluate(KEYS_SEEN);
        if (!lines) {
            return 'fail the keys were not watched on this page: was it reloaded?';
        }
        return [`ok ${lines.length}`, ...lines].join('\n');
    },
    // The page's body, one element a line: "tag id lines text".
    async shown() {
        const lines = await browser.evaluate(SHOWN);
        return [`ok ${lines.length}`, ...lines.map((line) => line.replaceAll('\n', ' '))].join('\n');
    },
    async layout() {
        return `ok ${await browser.evaluate(LAYOUT)}`;
    },
    // The scroll position at each animation frame over SPAN milliseconds,
    // one a line: "time x y".
    async scrolls(span) {
        const lines = await browser.evaluate(SCROLLS, Number(span));
        return [`ok ${lines.length}`, ...lines].join('\n');
    },
    async placement() {
        return `ok ${await browser.evaluate(PLACEMENT)}`;
    },
    async storage() {
        return `ok ${await browser.evaluate(STORAGE)}`;
    },
    async worker() {
        return `ok ${await browser.evaluate(WORKER)}`;
    },
    async buildmarks() {
        return `ok ${await browser.evaluate(BUILD_MARKS)}`;
    },
    async navigation() {
        return `ok ${await browser.evaluate(NAVIGATION)}`;
    },
    // Writes an image, decoded by the page, to a PPM file; replies with its size.
    async image(url, file) {
        const image = await browser.evaluate(READ_IMAGE, url);
        writeFileSync(file, ppm(image.width, image.height, Buffer.from(image.rgb, 'base64')));
        return `ok ${image.width} ${image.height}`;
    },
    // The page as an app to install (Chromium), one line each: see
    // installability() above, and "touch-icon URL".
    async installability() {
        if (!browser.installability) {
            return `fail ${engine} reports no installability`;
        }
        const lines = await browser.installability();
        lines.push(`touch-icon ${await browser.evaluate(TOUCH_ICON)}`);
        return [`ok ${lines.length}`, ...lines].join('\n');
    },
    async visibility() {
        return `ok ${await browser.evaluate(VISIBILITY)}`;
    },
    // From now on the page read is the top page's first frame.
    async frame() {
        await browser.enterFrame();
        return 'ok';
    },
    // The top page scrolled to x, y; replies with where it then stands.
    async scroll(x, y) {
        return `ok ${await browser.scroll(Number(x), Number(y))}`;
    },
    // Of a page whose time is scripted: COUNT animation frames run at once,
    // at FROM + i EVERY milliseconds of the page's frame clock, the first as
    // soon as the page has asked for one; replies with how many of them found
    // the page's callback waiting.
    async frames(from, every, count) {
        const ran = await browser.evaluate(RUN_FRAMES, [Number(from), Number(every), Number(count)]);
        return typeof ran === 'number' ? `ok ${ran}` : `fail ${ran}`;
    },
    // Of a page whose time is scripted: its observers report the canvas "in"
    // view or "out" of it; replies with how many elements they reported.
    async view(state) {
        if (state !== 'in' && state !== 'out') {
            return `fail no view "${state}": in or out`;
        }
        const reported = await browser.evaluate(REPORT_VIEW, state === 'in');
        return typeof reported === 'number' ? `ok ${reported}` : `fail ${reported}`;
    },
    async hide() {
        await browser.hide();
        return 'ok';
    },
    async show() {
        await browser.show();
        return 'ok';
    },
    async console() {
        const lines = await browser.consoleLines();
        return [`ok ${lines.length}`, ...lines.map((line) => line.replaceAll('\n', ' '))].join('\n');
    },
    // The page's requests by the browser's own account, one a line: "KIND URL".
    async requests() {
        const lines = await browser.requestLines();
        return [`ok ${lines.length}`, ...lines].join('\n');
    },
    async quit() {
        await closeBrowser();
        return 'ok';
    },
};

async function main() {
    const known = (flag) => ['without-webassembly', 'without-canvas'].includes(flag) ||
        flag === ratioOption || flag === certificateOption || flag === 'default-context';
    if (!['chromium', 'firefox', 'webkit'].includes(engine) || !/^[^\s:]+:\d+$/.test(proxy) ||
        !flags.every(known) || !(ratio > 0) ||
        !Number.isInteger(repliesFd) || repliesFd < 0) {
        process.stderr.write('usage: node driver.mjs chromium|firefox|webkit HOST:PORT ' +
            '[without-webassembly|without-canvas] [ratio=R] [certificate=FILE] [default-context] ' +
            '[--replies-fd=N]\n');
        process.exit(2);
    }
    // Told to end (the test process is gone, or gave up on a reply or on
    // the start): the browser is closed first. WebKitWebDriver ends at once,
    // even while it starts, since after a page crash it may never answer
    // the request to close.
    let started = false;
    process.on('SIGTERM', () => {
        browser.kill?.();
        (started ? closeBrowser() : Promise.resolve()).catch(() => {})
            .finally(() => process.exit(1));
    });
    try {
        await browser.start();
    } catch (error) {
        await browser.abandon().catch(() => {});
        reply(`fail ${String(error.message ?? error).replaceAll('\n', ' ')}`);
        process.exit(1);
    }
    started = true;
    reply('ok ready');
    const input = readline.createInterface({ input: process.stdin });
    for await (const line of input) {
        const [name, ...args] = line.trim().split(' ');
        let answer;
        try {
            const command = commands[name];
            answer = command ? await command(...args) : `fail unknown command ${name}`;
        } catch (error) {
            answer = `fail ${String(error.message ?? error).replaceAll('\n', ' ')}`;
        }
        reply(answer);
        if (name === 'quit') {
            process.exit(0);
        }
    }
    // stdin closed without a quit: the test is gone, so is its browser.
    await closeBrowser().catch(() => {});
    process.exit(0);
}

main();
