// The browser tests' driver of Chromium and Firefox: Debian's chromium and
// firefox-esr, headless under puppeteer-core (Firefox through WebDriver
// BiDi). Depends on puppeteer-core, node, the probes and the key tables; it
// is told everything of the command line by the options it is made with.
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { PUPPETEER_KEYS, WEBDRIVER_KEYS } from './keys.mjs';
import { NO_CANVAS, SCROLL } from './probes.mjs';

// The certificate's public key as Chromium names it to be trusted: the
// SHA-256 of its SubjectPublicKeyInfo, in base64.
function publicKeyHash(file) {
    const key = new X509Certificate(readFileSync(file)).publicKey;
    return createHash('sha256').update(key.export({ type: 'spki', format: 'der' })).digest('base64');
}

// Made with the options that driver.mjs reads from its command line:
// engine ('chromium' or 'firefox'), proxy (host:port), lacking
// ('without-webassembly', 'without-canvas' or ''), ratio, certificate (a PEM
// file, or ''), inDefaultContext, and browserOverride (a program to run in
// place of the engine's browser, or undefined).
export class PuppeteerBrowser {
    constructor(options) {
        this.options = options;
        this.which = options.engine;
        // The streams of the browser's output that puppeteer passes on into
        // this driver's stdout and stderr, each as a promise of its end.
        this.passedOn = [];
        for (const output of [process.stdout, process.stderr]) {
            output.on('pipe', (source) => {
                this.passedOn.push(new Promise((resolve) => source.once('close', resolve)));
            });
        }
    }
    async start() {
        const { proxy, lacking, ratio, certificate, inDefaultContext, browserOverride } =
            this.options;
        const { which } = this;
        const { default: puppeteer } = await import('puppeteer-core');
        this.profile = mkdtempSync(path.join(os.tmpdir(), `pwr-${which}-`));
        // No deadline of puppeteer's own: the test bounds every reply, with
        // room that scales for a slow machine (tests/harness/deadlines.hpp).
        // dumpio: the browser's stdout and stderr go on to this driver's.
        const launch = {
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
            launch.pipe = true;
            launch.executablePath = browserOverride ?? '/usr/bin/chromium';
            launch.args = ['--disable-background-networking', '--disable-component-update',
                '--no-first-run', '--disable-sync', '--no-default-browser-check',
                // A chroot or a container may have no /dev/shm of its own.
                '--disable-dev-shm-usage'];
            // Chromium's sandbox refuses to start as root; anyone else keeps it.
            if (process.getuid && process.getuid() === 0) {
                launch.args.push('--no-sandbox');
            }
            // V8 without its compilers offers no WebAssembly (V8's own
            // --noexpose_wasm leaves it in place in Chromium 156).
            if (lacking === 'without-webassembly') {
                launch.args.push('--js-flags=--jitless');
            }
            // A certificate whose key is on this list passes as a good one
            // (with a profile of the test's own, which puppeteer gives), so
            // the page is a secure context with its worker, as on a host.
            if (certificate) {
                launch.args.push(`--ignore-certificate-errors-spki-list=${publicKeyHash(certificate)}`);
            }
        } else {
            launch.browser = 'firefox';
            launch.executablePath = browserOverride ?? '/usr/bin/firefox-esr';
            // A fresh profile still looks for updates, add-ons and the
            // like; none of that may show up among the page's requests.
            launch.extraPrefsFirefox = {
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
                launch.extraPrefsFirefox['javascript.options.wasm'] = false;
            }
            // Read once, as the browser starts: the density of its screen.
            if (ratio !== 1) {
                launch.extraPrefsFirefox['layout.css.devPixelsPerPx'] = String(ratio);
            }
            // Firefox takes no one certificate on its command line or in its
            // preferences; WebDriver's acceptInsecureCerts passes any, and
            // with it the page over https still gets its service worker.
            // Any is the site's own here: the proxy, the page's only way
            // out, opens no tunnel but to the site's secure port.
            if (certificate) {
                launch.acceptInsecureCerts = true;
            }
        }
        this.browser = await puppeteer.launch(launch);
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
            { width, height, deviceScaleFactor: this.options.ratio } : { width, height });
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
        await Promise.all(this.passedOn);
        if (this.profile) {
            rmSync(this.profile, { recursive: true, force: true });
        }
    }
}
