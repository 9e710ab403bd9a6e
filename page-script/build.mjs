// Builds the update prompt page script: one minified classic script that the program embeds and the
// shell runs, wrapped in a function of its own, at the start of every top-level document.
//
//   node build.mjs <output file>
import * as esbuild from 'esbuild';
import { writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// These packages leave nothing behind when none of their exports is used, but most of them do not
// say so in their package.json; without this the bundle keeps whole modules that the confirm
// dialog never touches.
const SIDE_EFFECT_FREE = /[\\/]node_modules[\\/](rc-[^\\/]+|@rc-component|@ant-design|@babel)[\\/]/;

export const sideEffectFreePackages = {
  name: 'side-effect-free-packages',
  setup(build) {
    build.onResolve({ filter: /.*/ }, async (args) => {
      if (args.pluginData?.sideEffectFreeResolving || args.kind === 'entry-point') {
        return undefined;
      }
      const result = await build.resolve(args.path, {
        importer: args.importer,
        kind: args.kind,
        resolveDir: args.resolveDir,
        pluginData: { sideEffectFreeResolving: true },
      });
      if (result.errors.length > 0) return { errors: result.errors };
      if (!SIDE_EFFECT_FREE.test(result.path)) return result;
      return { ...result, sideEffects: false };
    });
  },
};

// Options shared by both bundles; `entry` is a file under src/.
export function bundleOptions(entry, extra = {}) {
  return {
    absWorkingDir: here,
    entryPoints: [join(here, 'src', entry)],
    bundle: true,
    // An IIFE stays valid inside the function the shell wraps it in: no import, export or
    // top-level names of its own.
    format: 'iife',
    platform: 'browser',
    target: ['es2020'],
    minify: true,
    // Other characters as escapes: the engine keeps a script text holding any character beyond
    // Latin-1 at two bytes per character, in the UI process and again in every web process.
    charset: 'ascii',
    jsx: 'automatic',
    define: { 'process.env.NODE_ENV': '"production"' },
    // Ant Design marks its modules "use client"; that means nothing in a bundle for one page.
    logOverride: { 'unsupported-directive': 'silent' },
    plugins: [sideEffectFreePackages],
    write: false,
    logLevel: 'warning',
    ...extra,
  };
}

async function bundle(options) {
  const result = await esbuild.build(options);
  return result.outputFiles[0].text;
}

// The libraries' code becomes the body of one function that nothing calls until the first
// "dialog-showed": each document then only scans that text once and makes one function object,
// where a bundle of module wrappers makes thousands of functions and variables at its start.
// The text stays inside the script (no network, no eval, which a page's content security policy
// could forbid).
export function deferredLibrary(libraryText) {
  return {
    name: 'deferred-dialog-library',
    setup(build) {
      build.onResolve({ filter: /^dialog-library$/ }, () => ({
        path: 'dialog-library',
        namespace: 'deferred',
      }));
      build.onLoad({ filter: /.*/, namespace: 'deferred' }, () => ({
        contents:
          'let library;\n' +
          'export function loadDialogLibrary() {\n' +
          '  if (!library) library = (function () {\n' +
          libraryText +
          '\n    return dialogLibrary;\n  })();\n' +
          '  return library;\n' +
          '}\n',
        loader: 'js',
      }));
    },
  };
}

export async function buildPageScript() {
  const libraryText = await bundle(
    bundleOptions('dialog_library.jsx', { globalName: 'dialogLibrary' }),
  );
  const text = await bundle(
    bundleOptions('main.js', { plugins: [sideEffectFreePackages, deferredLibrary(libraryText)] }),
  );
  return new TextEncoder().encode(text);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const outfile = process.argv[2];
  if (!outfile) {
    console.error('usage: node build.mjs <output file>');
    process.exit(2);
  }
  const text = await buildPageScript();
  await writeFile(outfile, text);
  console.log(`update prompt script: ${text.length} bytes -> ${outfile}`);
}
