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
import { spawn } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import {
    mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync, existsSync,
} from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

const REPLIES_FD_OPTION = '--replies-fd=';
const repliesOption = process.argv.slice(2).find((arg) => arg.startsWith(REPLIES_FD_OPTION));
const [engine, proxy = '', ...options] =
    process.argv.slice(2).filter((arg) => !arg.startsWith(REPLIES_FD_OPTION));
const lacking = options.find((option) => option.startsWith('without-')) ?? '';
const ratioOption = options.find((option) => option.startsWith('ratio='));
const ratio = ratioOption ? Number(ratioOption.slice('ratio='.length)) : 1;
const certificateOption = options.find((option) => option.startsWith('certificate='));
const certificate = certificateOption ? certificateOption.slice('certificate='.length) : '';
const inDefaultContext = options.includes('default-context');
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

// The streams of the browser's output that puppeteer passes on into this
// driver's stdout and stderr, each as a promise of its end.
const passedOn = [];
for (const output of [process.stdout, process.stderr]) {
    output.on('pipe', (source) => {
        passedOn.push(new Promise((resolve) => source.once('close', resolve)));
    });
}

// What a page reports of itself, run inside it. Each is a function's source,
// the same for every engine.

// The canvas's pixels as they stand, read back through a 2D canvas of its
// size, with the browser's clock at that moment: both come from one task of
// the page, so no animation frame runs between them. The page's picture is
// `pictureWidth` x `pictureHeight`, made of blocks of `step` x `step` (the
// game's icon pixels); the canvas holds each block as a square of a whole
// number of its own pixels, and the reply is the middle pixel of each,
// all that the screen reader looks at: a sixteenth of the picture's pixels
// to carry out of the page (every pixel goes as a PNG, below). The
// copy is made once and kept, marked as read often, so that the browser
// keeps it in plain memory: no new canvas and backing store for each of the
// dozens of captures a second, nor a read-back from the GPU's side.
const PICTURE_BLOCK = 4;

const READ_CANVAS = `({ step, pictureWidth, pictureHeight }) => {
    const screen = document.getElementById('screen');
    if (!screen) {
        return null;
    }
    // A square of whole canvas pixels to each block of step x step picture
    // pixels: the middle one of each stands for its block.
    const scale = screen.width * step / pictureWidth;
    if (!Number.isInteger(scale) || scale < 1 || screen.height * step !== pictureHeight * scale) {
        return { misfit: screen.width + ' x ' + screen.height };
    }
    if (!window.__captureCopy) {
        const canvas = document.createElement('canvas');
        window.__captureCopy = {
            canvas, context: canvas.getContext('2d', { willReadFrequently: true }),
        };
    }
    const { canvas: copy, context } = window.__captureCopy;
    if (copy.width !== screen.width || copy.height !== screen.height) {
        copy.width = screen.width;
        copy.height = screen.height;
    }
    context.drawImage(screen, 0, 0);
    const now = performance.now();
    const rgba = context.getImageData(0, 0, copy.width, copy.height).data;
    const width = Math.floor(pictureWidth / step);
    const height = Math.floor(pictureHeight / step);
    const offset = Math.floor(scale / 2);
    let text = '';
    const chunk = [];
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const i = 4 * ((y * scale + offset) * copy.width + x * scale + offset);
            chunk.push(rgba[i], rgba[i + 1], rgba[i + 2]);
        }
        if (chunk.length >= 3 * 4096) {
            text += String.fromCharCode(...chunk);
            chunk.length = 0;
        }
    }
    text += String.fromCharCode(...chunk);
    return { now, width, height, visibility: document.visibilityState, rgb: btoa(text) };
}`;

// Every pixel of the canvas as a PNG, lossless, with the browser's clock at
// that moment, from one task of the page as above. The browser's own encoder
// does the work and the maze's flat cells pack small: a full capture carried
// as raw pixels took half a second or more in WebKit on a busy machine, long
// enough to miss a state that the game shows for a quarter of one.
const READ_CANVAS_PNG = `() => {
    const screen = document.getElementById('screen');
    if (!screen) {
        return null;
    }
    const now = performance.now();
    return { now, visibility: document.visibilityState, png: screen.toDataURL('image/png') };
}`;

// How far the page is scrolled, what has the keyboard, the canvas's size on
// the page, and the page's size against the window's.
const LAYOUT = `() => {
    const screen = document.getElementById('screen');
    const box = screen ? screen.getBoundingClientRect() : null;
    const active = document.activeElement;
    return [window.scrollX, window.scrollY,
            active && active.id ? active.id : active ? active.tagName.toLowerCase() : 'none',
            box ? box.width : 0, box ? box.height : 0,
            document.documentElement.scrollWidth, document.documentElement.scrollHeight,
            window.innerWidth, window.innerHeight].join(' ');
}`;

// The scroll position at every animation frame over `span` milliseconds of
// the browser's clock, as "time x y" each: what a smooth scroll does frame by
// frame, which one reading taken at once would miss (it starts a frame or
// two after its key and glides on for a few hundred milliseconds).
const SCROLLS = `(span) => new Promise((resolve) => {
    const seen = [];
    const read = (now) => {
        seen.push([now, window.scrollX, window.scrollY].join(' '));
        if (seen.length > 1 && now - Number(seen[0].split(' ')[0]) >= span) {
            resolve(seen);
        } else {
            requestAnimationFrame(read);
        }
    };
    requestAnimationFrame(read);
})`;

// Where the page put its canvas and its line of help, in CSS pixels, against
// the window's size and its screen pixels per CSS pixel: "ratio width height
// pageWidth pageHeight canvasLeft canvasTop canvasWidth canvasHeight" then
// "help left top width height", or "nohelp" while the line is not shown.
const PLACEMENT = `() => {
    const screen = document.getElementById('screen');
    const box = screen ? screen.getBoundingClientRect() : { left: 0, top: 0, width: 0, height: 0 };
    const help = document.getElementById('help');
    const line = help ? help.getBoundingClientRect() : null;
    const shown = line && line.width > 0 && line.height > 0 &&
        getComputedStyle(help).visibility === 'visible';
    return [window.devicePixelRatio, window.innerWidth, window.innerHeight,
            document.documentElement.scrollWidth, document.documentElement.scrollHeight,
            box.left, box.top, box.width, box.height,
            ...(shown ? ['help', line.left, line.top, line.width, line.height] : ['nohelp'])]
        .join(' ');
}`;

// Everything the page could have kept: cookies, both web storages and the
// names of its IndexedDB databases, where the engine can list them.
const STORAGE = `async () => {
    let databases = 'unlisted';
    if (indexedDB.databases) {
        databases = String((await indexedDB.databases()).length);
    }
    return 'cookies=' + JSON.stringify(document.cookie) + ' localStorage=' + localStorage.length +
           ' sessionStorage=' + sessionStorage.length + ' indexedDB=' + databases;
}`;

// The page's service worker as the page sees it: "none" and why where the
// browser offers the page no workers, else the active worker's state ("-"
// while there is none), whether it controls the page, and the names of the
// page's caches ("-" for none).
const WORKER = `async () => {
    let container;
    try {
        container = navigator.serviceWorker;
    } catch (refused) {
        return 'none refused';
    }
    if (!container) {
        return 'none absent';
    }
    let registration;
    try {
        registration = await container.getRegistration();
    } catch (refused) {
        // The browser keeps no workers for a page of this origin (a file: page).
        return 'none refused';
    }
    const active = registration && registration.active ? registration.active.state : '-';
    let names = [];
    try {
        names = typeof caches === 'object' && caches ? await caches.keys() : [];
    } catch (refused) {
        // No caches for a page of this origin (a file: page).
    }
    // A worker still being installed or waiting: an update under way.
    const updating = registration && (registration.installing || registration.waiting);
    return [active, container.controller ? 'controlled' : 'uncontrolled',
            names.length ? names.join(',') : '-', updating ? 'updating' : 'settled'].join(' ');
}`;

// Which build a page and its script came from, where a test built two that
// say so: the page's mark on its root element and the script's on the
// window, "-" each where there is none.
const BUILD_MARKS = `() => (document.documentElement.dataset.testBuild || '-') + ' ' +
    (window.pwrTestBuild || '-')`;

// How the page now shown was reached, by Navigation Timing: "navigate", or
// "reload" for a page that loaded itself again.
const NAVIGATION = `() => {
    const entry = performance.getEntriesByType('navigation')[0];
    return entry ? entry.type : '-';
}`;

// An image of the site's, as the browser decodes it: its size and pixels.
const READ_IMAGE = `async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    let binary = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
        binary += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, rgb: btoa(binary) };
}`;

// The page's icon for Safari's home screen and Dock.
const TOUCH_ICON = `() => {
    const link = document.querySelector('link[rel="apple-touch-icon"]');
    return link ? link.href : '-';
}`;

// Every resource the page fetched, by the page's own account, with what
// asked for it ("script", "img", "fetch", ...): "navigation URL" first.
const RESOURCES = `() => ['navigation ' + location.href,
    ...performance.getEntriesByType('resource').map((entry) => entry.initiatorType + ' ' + entry.name)]`;

const VISIBILITY = `() => document.visibilityState`;

// A page whose time the tests script (scripted_frames.js, planted in a copy
// of it): its animation frames run at the test's times, and its observers
// report the canvas in view or out, each where the page has no such script
// a reason for the failure instead of a number.
const RUN_FRAMES = `([from, every, count]) => window.pwrScripted ?
    window.pwrScripted.frames(from, every, count) : "the page's frames are not scripted"`;
const REPORT_VIEW = `(inView) => window.pwrScripted ?
    window.pwrScripted.view(inView) : "the page's observers are not scripted"`;

// The top page scrolled to a point; its scroll position as it then stands.
const SCROLL = `([x, y]) => {
    window.scrollTo(x, y);
    return [window.scrollX, window.scrollY].join(' ');
}`;

// WebKit's driver has no console log, and MiniBrowser under automation keeps
// its console off its stdout: the page's console and uncaught errors are
// watched from the moment the driver hands the loaded page over. What the
// page wrote before that is not seen (in WebKit alone).
const WATCH_CONSOLE = `() => {
    if (window.__consoleSeen) {
        return;
    }
    const seen = [];
    window.__consoleSeen = seen;
    for (const type of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
        const original = console[type];
        console[type] = function (...args) {
            seen.push(type + ' ' + args.map(String).join(' '));
            return original.apply(this, args);
        };
    }
    window.addEventListener('error', (event) => seen.push('pageerror ' + event.message));
    window.addEventListener('unhandledrejection',
        (event) => seen.push('pageerror ' + String(event.reason)));
}`;
const CONSOLE_SEEN = `() => window.__consoleSeen || ['error the console was not watched']`;

// Every keydown that reaches the window, as it leaves the page: its code,
// whether anything on the way prevented its default, and what had the
// keyboard as it came (named as LAYOUT names it). A listener of the window's,
// added after the page's own and in the bubble phase, runs after the
// canvas's handler; it only looks.
const WATCH_KEYS = `() => {
    if (window.__keysSeen) {
        return;
    }
    const seen = [];
    window.__keysSeen = seen;
    window.addEventListener('keydown', (event) => seen.push(event.code + ' ' +
        (event.defaultPrevented ? 'prevented' : 'default') + ' ' +
        (document.activeElement && document.activeElement.id ? document.activeElement.id :
            document.activeElement ? document.activeElement.tagName.toLowerCase() : 'none')));
}`;
// Nothing if the page watched is gone: a reload, or another page in its place.
const KEYS_SEEN = `() => window.__keysSeen || null`;

// What the page shows: each element of its body but its scripts, as the tag
// name, the id ("-" for none), the lines its text takes on the page and the
// text itself.
const SHOWN = `() => {
    const lines = (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        const tops = new Set();
        for (const box of range.getClientRects()) {
            if (box.width > 0 && box.height > 0) {
                tops.add(Math.round(box.top));
            }
        }
        return tops.size;
    };
    return [...document.body.querySelectorAll('*')]
        .filter((element) => element.tagName !== 'SCRIPT')
        .map((element) => [element.tagName.toLowerCase(), element.id || '-', lines(element),
            element.textContent.replaceAll('\\n', ' ')].join(' '));
}`;

// A browser that offers no 2D context, as getContext answers for a kind of
// context it does not know.
const NO_CANVAS = `HTMLCanvasElement.prototype.getContext = function () { return null; };`;

// The certificate's public key as Chromium names it to be trusted: the
// SHA-256 of its SubjectPublicKeyInfo, in base64.
function publicKeyHash(file) {
    const key = new X509Certificate(readFileSync(file)).publicKey;
    return createHash('sha256').update(key.export({ type: 'spki', format: 'der' })).digest('base64');
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// The keys the tests send, by KeyboardEvent.code: puppeteer's names where
// they differ from it, and WebDriver's code points (Return, not the keypad's
// Enter, which is WebDriver's "Enter").
const PUPPETEER_KEYS = { Space: ' ' };
const WEBDRIVER_KEYS = {
    ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
    Enter: '\uE006', Space: ' ',
    // Keys that are not the game's, and the keypad's. WebKit's driver sends
    // the keypad's Enter as the main one: the tests press it there through
    // the X server.
    Tab: '\uE004', Escape: '\uE00C', F1: '\uE031', F5: '\uE035', F11: '\uE03B',
    KeyA: 'a', KeyR: 'r', KeyW: 'w', Digit1: '1', Numpad4: '\uE01E', NumpadEnter: '\uE007',
    ControlLeft: '\uE009', AltLeft: '\uE00A',
};

class PuppeteerBrowser {
    async start(which) {
        const { default: puppeteer } = await import('puppeteer-core');
        this.which = which;
        this.profile = mkdtempSync(path.join(os.tmpdir(), `pwr-${which}-`));
        // No deadline of puppeteer's own: the test bounds every reply, with
        // room that scales for a slow machine (tests/window/deadlines.hpp).
        // dumpio: the browser's stdout and stderr go on to this driver's.
        const options = {
            headless: true, userDataDir: this.profile, timeout: 0, protocolTimeout: 0, dumpio: true,
        };
        if (which === 'chromium') {
            // WebRTC's UDP goes around any proxy, straight to an address of
            // the page's choosing: the profile's policy sends it through the
            // proxy or nowhere (a TURN server over TCP, tunnelled). The
            // command line's --force-webrtc-ip-handling-policy did not.
            mkdirSync(path.join(this.profile, 'Default'));
            writeFileSync(path.join(this.profile, 'Default', 'Preferences'),
                JSON.stringify({ webrtc: { ip_handling_policy: 'disable_non_proxied_udp' } }));
            // Over a pipe rather than a socket: Chromium ends when the pipe
            // closes, even if this driver is killed.
            options.pipe = true;
            options.executablePath = browserOverride ?? '/usr/bin/chromium';
            options.args = ['--disable-background-networking', '--disable-component-update',
                '--no-first-run', '--disable-sync', '--no-default-browser-check',
                // A chroot or a container may have no /dev/shm of its own.
                '--disable-dev-shm-usage'];
            // Chromium's sandbox refuses to start as root; anyone else keeps it.
            if (process.getuid && process.getuid() === 0) {
                options.args.push('--no-sandbox');
            }
            // V8 without its compilers offers no WebAssembly (V8's own
            // --noexpose_wasm leaves it in place in Chromium 156).
            if (lacking === 'without-webassembly') {
                options.args.push('--js-flags=--jitless');
            }
            // A certificate whose key is on this list passes as a good one
            // (with a profile of the test's own, which puppeteer gives), so
            // the page is a secure context with its worker, as on a host.
            if (certificate) {
                options.args.push(`--ignore-certificate-errors-spki-list=${publicKeyHash(certificate)}`);
            }
        } else {
            options.browser = 'firefox';
            options.executablePath = browserOverride ?? '/usr/bin/firefox-esr';
            // A fresh profile still looks for updates, add-ons and the
            // like; none of that may show up among the page's requests.
            options.extraPrefsFirefox = {
                'app.update.enabled': false,
                // Animation frames at 30 a second, as on a slow screen: the
                // game must still step 60 times a second, two steps a frame.
                // Chromium and WebKit run theirs at 60.
                'layout.frame_rate': 30,
                'browser.shell.checkDefaultBrowser': false,
                'extensions.update.enabled': false,
                'network.captive-portal-service.enabled': false,
                'network.connectivity-service.enabled': false,
                // The proxy takes loopback addresses too, where Firefox
                // would otherwise go straight to them; and WebRTC may go
                // through it or not at all (here it made no connection
                // even without this).
                'network.proxy.allow_hijacking_localhost': true,
                'media.peerconnection.ice.proxy_only': true,
            };
            if (lacking === 'without-webassembly') {
                options.extraPrefsFirefox['javascript.options.wasm'] = false;
            }
            // Read once, as the browser starts: the density of its screen.
            if (ratio !== 1) {
                options.extraPrefsFirefox['layout.css.devPixelsPerPx'] = String(ratio);
            }
            // Firefox takes no one certificate on its command line or in its
            // preferences; WebDriver's acceptInsecureCerts passes any, and
            // with it the page over https still gets its service worker.
            // Any is the site's own here: the proxy, the page's only way
            // out, opens no tunnel but to the site's secure port.
            if (certificate) {
                options.acceptInsecureCerts = true;
            }
        }
        this.browser = await puppeteer.launch(options);
        // Chromium wants the proxy's scheme, Firefox's BiDi refuses one.
        this.context = inDefaultContext ? this.browser.defaultBrowserContext() :
            await this.browser.createBrowserContext({
                proxyServer: which === 'chromium' ? `http://${proxy}` : proxy,
                // Chromium's "<-loopback>" takes back its own rule that
                // loopback addresses never go through a proxy.
                ...(which === 'chromium' ? { proxyBypassList: ['<-loopback>'] } : {}),
            });
        this.page = await this.context.newPage();
        this.page.setDefaultTimeout(0);
        this.console = [];
        this.requests = [];
        this.page.on('console', (message) => this.console.push(`${message.type()} ${message.text()}`));
        this.page.on('pageerror', (error) => this.console.push(`pageerror ${error.message ?? error}`));
        // Each request with its kind, where the engine says it (Firefox's
        // BiDi does not): "image http://...". Workers' requests come too.
        this.page.on('request', (request) => {
            let kind = 'request';
            try {
                kind = request.resourceType();
            } catch {
                // Firefox: no kind given.
            }
            this.requests.push(`${kind} ${request.url()}`);
        });
        // Chromium's request events leave WebSockets out; the DevTools
        // protocol's network domain reports each one opened. Firefox's BiDi
        // reports a WebSocket's handshake as a request.
        if (which === 'chromium') {
            const session = await this.page.createCDPSession();
            session.on('Network.webSocketCreated', (event) => this.requests.push(`websocket ${event.url}`));
            await session.send('Network.enable');
        }
        this.other = null;
        // The document read: the page's own, or its first frame's.
        this.target = this.page;
        if (lacking === 'without-canvas') {
            await this.page.evaluateOnNewDocument(NO_CANVAS);
        }
    }
    async open(url, width, height) {
        await this.resize(width, height);
        await this.page.goto(url, { waitUntil: 'load' });
    }
    // Firefox takes its density from its preference alone; only Chromium's
    // is emulated here.
    async resize(width, height) {
        await this.page.setViewport(this.which === 'chromium' ?
            { width, height, deviceScaleFactor: ratio } : { width, height });
    }
    // The viewport as the screen shows it, one pixel of the PNG to a screen pixel.
    async screenshot() {
        return Buffer.from(await this.page.screenshot({ type: 'png', encoding: 'binary' }));
    }
    async evaluate(source, argument) {
        return this.target.evaluate(`(${source})(${JSON.stringify(argument ?? null)})`);
    }
    async enterFrame() {
        const frame = this.page.mainFrame().childFrames()[0];
        if (!frame) {
            throw new Error('the page has no frame');
        }
        this.target = frame;
    }
    async scroll(x, y) {
        return this.page.evaluate(`(${SCROLL})(${JSON.stringify([x, y])})`);
    }
    async title() {
        return this.target.title();
    }
    // Chromium takes puppeteer's key names; Firefox's BiDi takes WebDriver's
    // code points, where puppeteer's "Enter" would be the keypad's.
    key(code) {
        const keys = this.which === 'chromium' ? PUPPETEER_KEYS : WEBDRIVER_KEYS;
        return keys[code] ?? code;
    }
    async keyDown(code) {
        await this.page.keyboard.down(this.key(code));
    }
    async keyUp(code) {
        await this.page.keyboard.up(this.key(code));
    }
    async click(x, y) {
        await this.page.mouse.click(x, y);
    }
    async chord(modifier, code) {
        await this.keyDown(modifier);
        await this.keyDown(code);
        await this.keyUp(code);
        await this.keyUp(modifier);
    }
    // Another tab in front, as when the player switches tabs.
    async hide() {
        this.other = await this.context.newPage();
        await this.other.bringToFront();
    }
    async show() {
        await this.page.bringToFront();
        await this.other.close();
        this.other = null;
    }
    consoleLines() {
        return this.console;
    }
    requestLines() {
        return this.requests;
    }
    // What Chromium's DevTools say of the page as an app to install: one
    // line per installability error and per manifest error, the manifest's
    // address and each of its icons. The page's own context, kept apart for
    // its proxy, counts as incognito, where nothing installs: the page is
    // loaded once more in the browser's default context, as a player's.
    async installability() {
        if (this.which !== 'chromium') {
            throw new Error('only Chromium reports installability');
        }
        const page = await this.browser.defaultBrowserContext().newPage();
        const session = await page.createCDPSession();
        try {
            await page.goto(this.page.url(), { waitUntil: 'load' });
            await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
            const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
            const manifest = await session.send('Page.getAppManifest');
            const lines = installabilityErrors.map((error) => `installability-error ${error.errorId}`);
            lines.push(...manifest.errors.map((error) => `manifest-error ${error.message}`));
            lines.push(`manifest ${manifest.url || '-'}`);
            if (manifest.data) {
                const base = manifest.url || page.url();
                for (const icon of JSON.parse(manifest.data).icons ?? []) {
                    lines.push(`icon ${new URL(icon.src, base).href} ${icon.sizes ?? '-'} ` +
                               `${icon.purpose ?? 'any'}`);
                }
            }
            return lines;
        } finally {
            await session.detach();
            await page.close();
        }
    }
    async quit() {
        await this.browser.close();
        rmSync(this.profile, { recursive: true, force: true });
    }
    // After a failed start, whose browser puppeteer has already ended: until
    // everything the browser wrote has been passed on.
    async abandon() {
        await Promise.all(passedOn);
        if (this.profile) {
            rmSync(this.profile, { recursive: true, force: true });
        }
    }
}

// WebKitGTK's MiniBrowser, as found beside its library on any architecture.
function miniBrowser() {
    for (const folder of readdirSync('/usr/lib')) {
        for (const api of ['webkit2gtk-4.1', 'webkitgtk-6.0', 'webkit2gtk-4.0']) {
            const candidate = path.join('/usr/lib', folder, api, 'MiniBrowser');
            if (existsSync(candidate)) {
                return candidate;
            }
        }
    }
    throw new Error('no MiniBrowser under /usr/lib/*/webkit2gtk-4.1 (libwebkit2gtk-4.1-0)');
}

// WebKit has no setting for WebAssembly, but its JavaScript engine takes
// options from the environment of the web process, which MiniBrowser and its
// driver pass on: useWasm=false leaves the WebAssembly object out.
// GDK_SCALE sets GTK's screen pixels per pixel of its own, which WebKit
// takes as the page's device pixel ratio.
function webKitEnvironment() {
    const environment = { ...process.env };
    // WebKitGTK paints with Skia on GPU threads of its web process, which
    // here, on a busy machine, twice brought the web process down while it
    // compiled Skia's shader modules ("Unable to load module sksl_shared",
    // a parse of its own source failing): a race of WebKit's, not the
    // page's. Painted on the web process's own thread, as with no threads
    // to spare, it draws the same pixels.
    environment.WEBKIT_SKIA_GPU_PAINTING_THREADS = '0';
    if (lacking === 'without-webassembly') {
        environment.JSC_useWasm = 'false';
    }
    if (ratio !== 1) {
        environment.GDK_SCALE = String(ratio);
    }
    return environment;
}

class WebKitBrowser {
    async start() {
        this.port = await freePort();
        this.console = [];
        this.output = '';
        if (lacking === 'without-canvas') {
            throw new Error('WebKit\'s driver runs no script before the page\'s own');
        }
        if (!Number.isInteger(ratio)) {
            throw new Error(`GTK scales by whole numbers only, not by ${ratio}`);
        }
        this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`],
            { stdio: ['ignore', 'pipe', 'pipe'], env: webKitEnvironment() });
        this.driver.on('error', (error) => { this.spawnError = error; });
        // MiniBrowser writes the page's console to its stdout, which it
        // shares with the driver: "URL:LINE:COLUMN: CONSOLE LEVEL message".
        // Everything else they write goes on to this driver's stderr, which
        // the test shows when it fails: a web process that ended shows up
        // there as MiniBrowser's "WebProcess CRASHED".
        const keep = (data) => {
            this.output += data.toString();
            let newline;
            while ((newline = this.output.indexOf('\n')) >= 0) {
                const line = this.output.slice(0, newline);
                this.output = this.output.slice(newline + 1);
                if (/^\S*:\d+:\d+: CONSOLE /.test(line) || line.startsWith('CONSOLE ')) {
                    this.console.push(line);
                } else {
                    process.stderr.write(`webkit: ${line}\n`);
                }
            }
        };
        this.driver.stdout.on('data', keep);
        this.driver.stderr.on('data', keep);
        // Once its output has ended as well, so that its last words (and
        // MiniBrowser's, which shares it) are passed on before the driver
        // says it ended; a last line without its newline included.
        this.closed = new Promise((resolve) => {
            this.driver.on('close', (code, signal) => {
                if (this.output !== '') {
                    keep('\n');
                }
                this.driverEnd = signal ?? `status ${code}`;
                resolve();
            });
        });
        // Until it listens, or ends; the test's deadline bounds the wait.
        for (;;) {
            if (this.spawnError) {
                throw this.spawnError;
            }
            if (this.driverEnd) {
                throw new Error(`WebKitWebDriver ended (${this.driverEnd}) before it listened`);
            }
            try {
                await this.call('GET', '/status');
                break;
            } catch {
                await sleep(50);
            }
        }
        const session = await this.call('POST', '/session', {
            capabilities: {
                alwaysMatch: {
                    // No time limit on a script of WebDriver's own (30 s by
                    // default): the test bounds every reply, with room that
                    // scales for a slow machine.
                    timeouts: { script: null },
                    'webkitgtk:browserOptions': {
                        binary: browserOverride ?? miniBrowser(),
                        // Every request of the session's through the proxy,
                        // loopback included (no hosts ignored), WebSockets
                        // too, and https by a CONNECT to it. MiniBrowser's own
                        // proxy, not WebDriver's: WebKitWebDriver names the
                        // proxy for https "https://", which GLib then speaks
                        // TLS to before its CONNECT.
                        args: ['--automation', '--enable-write-console-messages-to-stdout=true',
                            `--proxy=http://${proxy}`],
                        // Allowed for the loopback address, where the tests serve.
                        ...(certificate ?
                            { certificates: [{ host: '127.0.0.1', certificateFile: certificate }] } :
                            {}),
                    },
                },
            },
        });
        this.session = `/session/${session.sessionId}`;
    }
    call(method, route, body) {
        return new Promise((resolve, reject) => {
            const data = body === undefined ? undefined : JSON.stringify(body);
            const request = http.request({
                host: '127.0.0.1', port: this.port, path: route, method,
                headers: data === undefined ? {} :
                    { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) },
            }, (response) => {
                let text = '';
                response.setEncoding('utf8');
                response.on('data', (chunk) => { text += chunk; });
                response.on('end', () => {
                    let reply;
                    try {
                        reply = JSON.parse(text);
                    } catch {
                        reject(new Error(`${method} ${route}: HTTP ${response.statusCode} ${text}`));
                        return;
                    }
                    if (response.statusCode !== 200) {
                        const value = reply.value ?? {};
                        // A web process that ends, by a crash or a kill,
                        // fails the script then running with "Could not
                        // parse script result", and the driver then drops
                        // the session ("invalid session id": "session deleted
                        // because of page crash or hang").
                        if (value.error === 'invalid session id' && this.session &&
                            route.startsWith(this.session)) {
                            this.lost = true;
                            reject(new Error(`the page's web process ended (${method} ${route}: ` +
                                `${value.error} ${value.message}); see MiniBrowser's output`));
                            return;
                        }
                        const ended = value.message === 'Could not parse script result' ?
                            ' (the page\'s web process may have ended: see MiniBrowser\'s output)' : '';
                        reject(new Error(`${method} ${route}: ${value.error} ${value.message}${ended}`));
                    } else {
                        resolve(reply.value);
                    }
                });
            });
            request.on('error', reject);
            if (data !== undefined) {
                request.write(data);
            }
            request.end();
        });
    }
    async open(url, width, height) {
        this.inFrame = false;
        await this.resize(width, height);
        await this.call('POST', `${this.session}/url`, { url });
        await this.evaluate(WATCH_CONSOLE);
        // Again for the page itself, should its bar differ from the blank
        // page's; no more than a look when it does not.
        await this.resize(width, height);
    }
    // WebDriver sizes the whole window, MiniBrowser's bar above the page
    // included: the window is made larger by what the bar takes, as
    // measured from the page, until the page has the size asked for. The
    // page learns of a new size a moment after the window: the bar is
    // measured only from a window of the size last set whose page has kept
    // its size over two looks, and measured again should the page come out
    // another size, so that a look taken too early is put right. The test's
    // deadline bounds the wait.
    async resize(width, height) {
        this.chrome ??= { width: 0, height: 0 };
        let last = null;
        for (;;) {
            const size = { width: width + this.chrome.width, height: height + this.chrome.height };
            if (!this.size || size.width !== this.size.width || size.height !== this.size.height) {
                this.size = size;
                await this.call('POST', `${this.session}/window/rect`, size);
                last = null;
            }
            const [outerWidth, outerHeight, innerWidth, innerHeight] = await this.evaluate(
                '() => [window.outerWidth, window.outerHeight, window.innerWidth, window.innerHeight]');
            if (innerWidth === width && innerHeight === height) {
                return null;
            }
            const settled = last && last[0] === innerWidth && last[1] === innerHeight;
            if (settled && outerWidth === size.width && outerHeight === size.height) {
                this.chrome = {
                    width: Math.max(0, outerWidth - innerWidth),
                    height: Math.max(0, outerHeight - innerHeight),
                };
            } else if (settled && (outerWidth > size.width || outerHeight > size.height)) {
                // The window keeps a size of its own below which it will
                // not go (MiniBrowser's bar of buttons needs its room).
                return `MiniBrowser's window stays ${outerWidth} x ${outerHeight} with a ` +
                    `viewport of ${innerWidth} x ${innerHeight}, above the ${width} x ${height} asked for`;
            }
            last = [innerWidth, innerHeight];
            await sleep(20);
        }
    }
    async screenshot() {
        return Buffer.from(await this.call('GET', `${this.session}/screenshot`), 'base64');
    }
    // WebDriver's scripts run in the frame switched to, until switched back.
    async enterFrame() {
        await this.call('POST', `${this.session}/frame`, { id: 0 });
        this.inFrame = true;
        await this.evaluate(WATCH_CONSOLE);
    }
    async onTop(work) {
        if (!this.inFrame) {
            return work();
        }
        await this.call('POST', `${this.session}/frame/parent`, {});
        try {
            return await work();
        } finally {
            await this.call('POST', `${this.session}/frame`, { id: 0 });
        }
    }
    async scroll(x, y) {
        return this.onTop(() => this.evaluate(SCROLL, [x, y]));
    }
    async evaluate(source, argument) {
        return this.call('POST', `${this.session}/execute/async`, {
            script: `const done = arguments[arguments.length - 1];
                     Promise.resolve((${source})(arguments[0]))
                         .then(done, (error) => done('error ' + error));`,
            args: [argument ?? null],
        });
    }
    async title() {
        return this.call('GET', `${this.session}/title`);
    }
    async keyAction(type, code) {
        const value = WEBDRIVER_KEYS[code];
        if (value === undefined) {
            throw new Error(`no WebDriver key for ${code}`);
        }
        await this.call('POST', `${this.session}/actions`,
            { actions: [{ type: 'key', id: 'keyboard', actions: [{ type, value }] }] });
    }
    async keyDown(code) {
        await this.keyAction('keyDown', code);
    }
    async keyUp(code) {
        await this.keyAction('keyUp', code);
    }
    // One action sequence, so that the modifier is surely down for the key.
    async chord(modifier, code) {
        const [held, key] = [WEBDRIVER_KEYS[modifier], WEBDRIVER_KEYS[code]];
        if (held === undefined || key === undefined) {
            throw new Error(`no WebDriver key for ${modifier} or ${code}`);
        }
        await this.call('POST', `${this.session}/actions`, {
            actions: [{
                type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: held },
                    { type: 'keyDown', value: key }, { type: 'keyUp', value: key },
                    { type: 'keyUp', value: held }],
            }],
        });
    }
    async click(x, y) {
        await this.call('POST', `${this.session}/actions`, {
            actions: [{
                type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
                actions: [{ type: 'pointerMove', x, y, origin: 'viewport' },
                    { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
            }],
        });
    }
    // MiniBrowser opens a new tab behind the current one, so the page
    // stays visible; minimising its window hides it, and giving the window
    // its size back shows it again.
    async hide() {
        await this.call('POST', `${this.session}/window/minimize`, {});
    }
    async show() {
        await this.call('POST', `${this.session}/window/rect`, this.size);
    }
    async consoleLines() {
        const framed = this.inFrame ? await this.onTop(() => this.evaluate(CONSOLE_SEEN)) : [];
        return [...this.console, ...framed, ...(await this.evaluate(CONSOLE_SEEN))];
    }
    async requestLines() {
        // Classic WebDriver has no network log; the page's own resource
        // list stands in for it, which a page could empty (the proxy's log,
        // kept by the tests' server, is the account from outside), and the
        // top page's too when the page is its frame.
        const framed = this.inFrame ? await this.onTop(() => this.evaluate(RESOURCES)) : [];
        return [...framed, ...(await this.evaluate(RESOURCES))];
    }
    async quit() {
        try {
            // A lost session cannot be deleted: WebKitWebDriver would not answer.
            if (!this.lost) {
                await this.call('DELETE', this.session);
            }
        } finally {
            this.driver.kill();
        }
    }
    // At once, for a driver told to end: its browser goes with it.
    kill() {
        this.driver?.kill();
    }
    // After a failed start: WebKitWebDriver ended, and all that it and
    // MiniBrowser wrote passed on.
    async abandon() {
        if (this.driver && !this.spawnError) {
            this.kill();
            await this.closed;
        }
    }
}

// The RGB pixels of a PNG of 8-bit RGB or RGBA that is not interlaced, as
// the browsers' encoders write it; throws on anything else.
function pngPixels(png) {
    const signature = [137, 80, 78, 71, 13, 10, 26, 10];
    if (png.length < 8 || signature.some((byte, i) => png[i] !== byte)) {
        throw new Error('the canvas gave no PNG');
    }
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    for (let at = 8; at + 8 <= png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            channels = { 2: 3, 6: 4 }[colour] ?? 0;
            if (depth !== 8 || channels === 0 || interlace !== 0) {
                throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
            }
        } else if (type === 'IDAT') {
            data.push(body);
        } else if (type === 'IEND') {
            break;
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    if (raw.length !== height * (stride + 1)) {
        throw new Error(`a PNG of ${raw.length} bytes of rows for ${width} x ${height}`);
    }
    // Each row undone from its filter against the row above (a, b and c are
    // the bytes to the left, above and above left), then its colour
    // channels kept. Plain loops over typed arrays: a capture is 900,000
    // bytes, taken several times a second.
    const rows = new Uint8Array(height * stride);
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const from = y * (stride + 1) + 1;
        const at = y * stride;
        const up = at - stride;
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[at + x - channels] : 0;
            const b = y > 0 ? rows[up + x] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = a;
            } else if (filter === 2) {
                predicted = b;
            } else if (filter === 3) {
                predicted = (a + b) >> 1;
            } else if (filter === 4) {
                const c = y > 0 && x >= channels ? rows[up + x - channels] : 0;
                const pa = Math.abs(b - c);
                const pb = Math.abs(a - c);
                const pc = Math.abs(a + b - 2 * c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            } else if (filter !== 0) {
                throw new Error(`a PNG row with filter ${filter}`);
            }
            rows[at + x] = (raw[from + x] + predicted) & 0xff;
        }
        for (let x = 0, to = y * width * 3; x < stride; x += channels, to += 3) {
            rgb[to] = rows[at + x];
            rgb[to + 1] = rows[at + x + 1];
            rgb[to + 2] = rows[at + x + 2];
        }
    }
    return { width, height, rgb };
}

// The picture of `width` x `height` pixels, made of blocks of `block` x
// `block` of its pixels, from a canvas's pixels (an RGB buffer) that hold
// each block as a square of a whole number of theirs: each block's colour
// over all its pixels, or what is wrong with the canvas as such a picture.
function pictureOf(canvas, width, height, block) {
    const scale = canvas.width * block / width;
    if (!Number.isInteger(scale) || scale < 1 || canvas.height * block !== height * scale) {
        return { wrong: `the canvas is ${canvas.width} x ${canvas.height}, no whole multiple of the picture's ${width / block} x ${height / block} blocks` };
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let by = 0; by < height / block; ++by) {
        for (let bx = 0; bx < width / block; ++bx) {
            const corner = 3 * (by * scale * canvas.width + bx * scale);
            for (let dy = 0; dy < scale; ++dy) {
                for (let dx = 0; dx < scale; ++dx) {
                    const at = corner + 3 * (dy * canvas.width + dx);
                    for (let c = 0; c < 3; ++c) {
                        if (canvas.rgb[at + c] !== canvas.rgb[corner + c]) {
                            const seen = [...canvas.rgb.subarray(at, at + 3)].join(', ');
                            const colour = [...canvas.rgb.subarray(corner, corner + 3)].join(', ');
                            return { wrong: `canvas pixel (${bx * scale + dx}, ${by * scale + dy}) is (${seen}), not (${colour}) as the rest of the square of ${scale} x ${scale} that stands for the picture's block (${bx}, ${by})` };
                        }
                    }
                }
            }
            for (let y = 0; y < block; ++y) {
                for (let x = 0; x < block; ++x) {
                    canvas.rgb.copy(rgb, 3 * ((by * block + y) * width + bx * block + x), corner,
                                    corner + 3);
                }
            }
        }
    }
    return { rgb };
}

function ppm(width, height, rgb) {
    return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`, 'ascii'), rgb]);
}

const browser = engine === 'webkit' ? new WebKitBrowser() : new PuppeteerBrowser();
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
    const known = (option) => ['without-webassembly', 'without-canvas'].includes(option) ||
        option === ratioOption || option === certificateOption || option === 'default-context';
    if (!['chromium', 'firefox', 'webkit'].includes(engine) || !/^[^\s:]+:\d+$/.test(proxy) ||
        !options.every(known) || !(ratio > 0) ||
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
        await browser.start(engine);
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
