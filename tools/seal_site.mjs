// Seals the built site, run by the web build once every other file of it is
// written: the page learns its script's digest, so that a browser runs the
// script only with the page of the same build, and the service worker learns
// each of the site's files with its digest, and a cache name made from all
// their contents and its own, so that a build whose files differ is a new
// worker, caching a set of its own, which it takes only when every file it
// fetches is the one sealed here.
//
//   node seal_site.mjs SITE_DIR PAGE_TEMPLATE WORKER_TEMPLATE SCRIPT FILE...
//
// PAGE_TEMPLATE becomes SITE_DIR/index.html with @PWR_WEB_SCRIPT_INTEGRITY@
// replaced; WORKER_TEMPLATE becomes SITE_DIR/sw.js with @PWR_WEB_CACHE_NAME@
// and @PWR_WEB_CACHED_FILES@ replaced, the latter by a list of
// { name, digest } (SHA-256, base64). SCRIPT and every FILE are names
// relative to SITE_DIR; the page is always among the files cached, the
// worker's own file never (the browser keeps that itself).
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Writes SITE_DIR/index.html and SITE_DIR/sw.js from the two templates'
// texts; `script` and `files` are names relative to SITE_DIR.
export function sealSite({ siteDir, pageTemplate, workerTemplate, script, files }) {
    // Written beside and then renamed, so that a build stopped halfway never
    // leaves a page or a worker half written.
    const writeWhole = (name, text) => {
        const target = path.join(siteDir, name);
        writeFileSync(`${target}.part`, text);
        renameSync(`${target}.part`, target);
    };
    const replaceAll = (text, marker, value, what) => {
        if (!text.includes(marker)) {
            throw new Error(`the ${what} has no ${marker}`);
        }
        return text.split(marker).join(value);
    };

    const scriptDigest = createHash('sha384').update(readFileSync(path.join(siteDir, script)))
        .digest('base64');
    writeWhole('index.html', replaceAll(pageTemplate, '@PWR_WEB_SCRIPT_INTEGRITY@',
                                        `sha384-${scriptDigest}`, 'page'));

    // Every cached file's name and contents go into the cache name, in one
    // order, and the worker's own text too: a worker that changes alone must
    // not fill, or on a failure empty, the cache of the worker running now.
    const names = [...new Set(['index.html', script, ...files])].sort();
    const site = createHash('sha256');
    site.update(`sw.js\n${workerTemplate.length}\n${workerTemplate}`);
    const cached = names.map((name) => {
        const contents = readFileSync(path.join(siteDir, name));
        site.update(`${name}\n${contents.length}\n`);
        site.update(contents);
        return { name, digest: createHash('sha256').update(contents).digest('base64') };
    });
    const cacheName = `petalwingrunner-${site.digest('hex').slice(0, 16)}`;
    let worker = replaceAll(workerTemplate, '@PWR_WEB_CACHE_NAME@', JSON.stringify(cacheName),
                            'worker');
    worker = replaceAll(worker, '@PWR_WEB_CACHED_FILES@', JSON.stringify(cached), 'worker');
    writeWhole('sw.js', worker);
    return cacheName;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const [siteDir, pageTemplate, workerTemplate, script, ...files] = process.argv.slice(2);
    if (!siteDir || !pageTemplate || !workerTemplate || !script) {
        console.error('usage: seal_site.mjs SITE_DIR PAGE_TEMPLATE WORKER_TEMPLATE SCRIPT FILE...');
        process.exit(1);
    }
    try {
        sealSite({
            siteDir, script, files,
            pageTemplate: readFileSync(pageTemplate, 'utf8'),
            workerTemplate: readFileSync(workerTemplate, 'utf8'),
        });
    } catch (error) {
        console.error(`seal_site: ${error.message}`);
        process.exit(1);
    }
}
