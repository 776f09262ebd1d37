// The browser tests' driver of WebKit: WebKitGTK's MiniBrowser on the X
// server in DISPLAY, driven through WebKitWebDriver by WebDriver's classic
// HTTP protocol. Depends on node alone (nothing from npm), the probes and the
// key tables; it is told everything of the command line by its options.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

import { WEBDRIVER_KEYS } from './keys.mjs';
import { CONSOLE_SEEN, RESOURCES, SCROLL, WATCH_CONSOLE } from './probes.mjs';

// A port of the loopback address that nothing listens on, for
// WebKitWebDriver's.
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
function webKitEnvironment({ lacking, ratio }) {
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

// Made with the options that driver.mjs reads from its command line, of
// which WebKit takes proxy (host:port), lacking ('without-webassembly',
// 'without-canvas' or ''), ratio, certificate (a PEM file, or '') and
// browserOverride (a program to run in place of MiniBrowser, or undefined).
export class WebKitBrowser {
    constructor(options) {
        this.options = options;
    }
    async start() {
        const { proxy, lacking, ratio, certificate, browserOverride } = this.options;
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
            { stdio: ['ignore', 'pipe', 'pipe'], env: webKitEnvironment({ lacking, ratio }) });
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
