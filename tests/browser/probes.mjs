// The in-page probes of the browser tests' driver: what a page reports of
// itself, each the source of a function run inside the page, the same for
// every engine. Plain strings: this module depends on nothing, not even node.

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
export const PICTURE_BLOCK = 4;

export const READ_CANVAS = `({ step, pictureWidth, pictureHeight }) => {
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
export const READ_CANVAS_PNG = `() => {
    const screen = document.getElementById('screen');
    if (!screen) {
        return null;
    }
    const now = performance.now();
    return { now, visibility: document.visibilityState, png: screen.toDataURL('image/png') };
}`;

// How far the page is scrolled, what has the keyboard, the canvas's size on
// the page, and the page's size against the window's.
export const LAYOUT = `() => {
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
export const SCROLLS = `(span) => new Promise((resolve) => {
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
export const PLACEMENT = `() => {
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
export const STORAGE = `async () => {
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
export const WORKER = `async () => {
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
export const BUILD_MARKS = `() => (document.documentElement.dataset.testBuild || '-') + ' ' +
    (window.pwrTestBuild || '-')`;

// How the page now shown was reached, by Navigation Timing: "navigate", or
// "reload" for a page that loaded itself again.
export const NAVIGATION = `() => {
    const entry = performance.getEntriesByType('navigation')[0];
    return entry ? entry.type : '-';
}`;

// An image of the site's, as the browser decodes it: its size and pixels.
export const READ_IMAGE = `async (url) => {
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
export const TOUCH_ICON = `() => {
    const link = document.querySelector('link[rel="apple-touch-icon"]');
    return link ? link.href : '-';
}`;

// Every resource the page fetched, by the page's own account, with what
// asked for it ("script", "img", "fetch", ...): "navigation URL" first.
export const RESOURCES = `() => ['navigation ' + location.href,
    ...performance.getEntriesByType('resource').map((entry) => entry.initiatorType + ' ' + entry.name)]`;

export const VISIBILITY = `() => document.visibilityState`;

// A page whose time the tests script (scripted_frames.js, planted in a copy
// of it): its animation frames run at the test's times, and its observers
// report the canvas in view or out, each where the page has no such script
// a reason for the failure instead of a number.
export const RUN_FRAMES = `([from, every, count]) => window.pwrScripted ?
    window.pwrScripted.frames(from, every, count) : "the page's frames are not scripted"`;
export const REPORT_VIEW = `(inView) => window.pwrScripted ?
    window.pwrScripted.view(inView) : "the page's observers are not scripted"`;

// The top page scrolled to a point; its scroll position as it then stands.
export const SCROLL = `([x, y]) => {
    window.scrollTo(x, y);
    return [window.scrollX, window.scrollY].join(' ');
}`;

// WebKit's driver has no console log, and MiniBrowser under automation keeps
// its console off its stdout: the page's console and uncaught errors are
// watched from the moment the driver hands the loaded page over. What the
// page wrote before that is not seen (in WebKit alone).
export const WATCH_CONSOLE = `() => {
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
export const CONSOLE_SEEN = `() => window.__consoleSeen || ['error the console was not watched']`;

// Every keydown that reaches the window, as it leaves the page: its code,
// whether anything on the way prevented its default, and what had the
// keyboard as it came (named as LAYOUT names it). A listener of the window's,
// added after the page's own and in the bubble phase, runs after the
// canvas's handler; it only looks.
export const WATCH_KEYS = `() => {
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
export const KEYS_SEEN = `() => window.__keysSeen || null`;

// What the page shows: each element of its body but its scripts, as the tag
// name, the id ("-" for none), the lines its text takes on the page and the
// text itself.
export const SHOWN = `() => {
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
export const NO_CANVAS = `HTMLCanvasElement.prototype.getContext = function () { return null; };`;
