// Makes a copy of the built site as another build of it would be: its script
// and its page each marked with NAME (the script sets window.pwrTestBuild,
// the page's root element carries data-test-build), then sealed by the
// build's own tool, so that the page checks the new script's digest and the
// worker caches the new set under a name of its own. For the tests of how
// the site is taken offline and updated.
//
//   node other_build.mjs SITE_DIR OUT_DIR NAME WORKER_TEMPLATE
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { sealSite } from '../../tools/seal_site.mjs';

const [siteDir, outDir, name, workerTemplate, icon] = process.argv.slice(2);
const [iconFile, iconSource] = icon?.split('=') ?? [];
if (!siteDir || !outDir || !/^\w+$/.test(name ?? '') || !workerTemplate ||
    (icon !== undefined && !/^[\w-]+\.png=[\w-]+\.png$/.test(icon))) {
    console.error('usage: other_build.mjs SITE_DIR OUT_DIR NAME WORKER_TEMPLATE [FILE=SOURCE]');
    process.exit(2);
}
rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const files = readdirSync(siteDir).filter((file) => file !== 'sw.js' && !file.endsWith('.part'));
for (const file of files) {
    copyFileSync(path.join(siteDir, file), path.join(outDir, file));
}
if (icon !== undefined) {
    if (!files.includes(iconFile) || !files.includes(iconSource)) {
        console.error(`other_build: ${iconFile} or ${iconSource} is no file of ${siteDir}`);
        process.exit(1);
    }
    copyFileSync(path.join(siteDir, iconSource), path.join(outDir, iconFile));
}
const page = readFileSync(path.join(siteDir, 'index.html'), 'utf8');
const script = /script\.src = '([^']+)'/.exec(page)?.[1];
if (!script || !files.includes(script)) {
    console.error(`other_build: no script of the site's named in ${siteDir}/index.html`);
    process.exit(1);
}
writeFileSync(path.join(outDir, script),
              `${readFileSync(path.join(siteDir, script), 'utf8')}\nwindow.pwrTestBuild = '${name}';\n`);
// The sealed page back to its template: its digest out, the mark in.
const template = page.replace(/sha384-[A-Za-z0-9+/=]+/g, '@PWR_WEB_SCRIPT_INTEGRITY@')
    .replace('<html lang="en">', `<html lang="en" data-test-build="${name}">`);
if (!template.includes(`data-test-build="${name}"`)) {
    console.error('other_build: the page has no <html lang="en"> to mark');
    process.exit(1);
}
const cacheName = sealSite({
    siteDir: outDir, script, pageTemplate: template,
    workerTemplate: readFileSync(workerTemplate, 'utf8'),
    files: files.filter((file) => file !== 'index.html' && file !== script),
});
console.log(cacheName);
