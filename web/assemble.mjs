// Makes the npm package (OUTDIR/sorvane-VERSION.tgz, by npm pack) and the
// one-file page (OUTDIR/sorvane.html: style, the page's modules and the
// worker's, each bundled by esbuild, and both .wasm inlined) from the two
// built modules. Usage: node web/assemble.mjs OUTDIR VERSION
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const [out, version] = process.argv.slice(2);
if (!out || !/^\d+\.\d+\.\d+$/.test(version || "")) {
    console.error("usage: node web/assemble.mjs OUTDIR VERSION");
    process.exit(2);
}
const levels = ["simd128", "scalar"];
const read = (file) => readFileSync(join(here, file), "utf8");

// The package: the loader, both modules, a short read-me and the licence text.
const pkg = join(out, "package");
rmSync(pkg, { recursive: true, force: true });
mkdirSync(pkg, { recursive: true });
const manifest = JSON.parse(read("package.json"));
manifest.version = version;
delete manifest.devDependencies;  // the page's bundler, not the package's
writeFileSync(join(pkg, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
copyFileSync(join(here, "sorvane.js"), join(pkg, "sorvane.js"));
copyFileSync(join(here, "package-readme.md"), join(pkg, "README.md"));
copyFileSync(join(here, "..", "docs", "licenses", "sorvane.txt"), join(pkg, "LICENSE.txt"));
for (const level of levels) copyFileSync(join(out, `sorvane-${level}.wasm`), join(pkg, `sorvane-${level}.wasm`));
const tgz = execFileSync("npm", ["pack", "--silent", "--pack-destination", "..", "."], { cwd: pkg, encoding: "utf8" }).trim();
if (tgz !== `sorvane-${version}.tgz`) throw new Error(`npm pack wrote ${tgz}`);

// The page. Inline text must not end its <script> element early.
const script = (text) => text.replace(/<\/(script)/gi, "<\\/$1").replace(/<!--/g, "<\\!--");
// Each script is its modules bundled into one. The page's is a module script;
// the worker's is a classic script (a module worker cannot start from a blob
// of a page opened from disk), where the loader's own URL is the worker's.
async function bundle(entry, format, define = {}) {
    const result = await esbuild.build({
        entryPoints: [join(here, entry)], bundle: true, write: false, format, target: "es2022", charset: "utf8",
        define, external: ["node:*"], logLevel: "warning",
    });
    return result.outputFiles[0].text;
}
const pageScript = await bundle("page/main.js", "esm");
const workerScript = await bundle("page/worker.js", "iife", { "import.meta.url": "self.location.href" });
if (/\bimport\.meta\b/.test(workerScript)) throw new Error("page/worker.js: import.meta left in a classic script");
let page = read("page/page.html");
const parts = {
    VERSION: version,
    STYLE: read("page/page.css"),
    PAGE_SCRIPT: script(pageScript),
    WORKER_SCRIPT: script(workerScript),
    WASM_SIMD128: readFileSync(join(out, "sorvane-simd128.wasm")).toString("base64"),
    WASM_SCALAR: readFileSync(join(out, "sorvane-scalar.wasm")).toString("base64"),
};
page = page.replace(/@@([A-Z0-9_]+)@@/g, (m, key) => {
    if (!(key in parts)) throw new Error(`page.html: unknown part ${m}`);
    return parts[key];
});
writeFileSync(join(out, "sorvane.html"), page);
console.log(`${join(out, "sorvane.html")} (${page.length} bytes), ${join(out, tgz)}`);
