// The update prompt script as built (React and the dialog evaluated only when "dialog-showed"
// arrives) and eager bundles of the same behaviour and libraries (eager_page_script/: everything
// evaluated at the start, a React root rendered at every mount), for the per-document cost
// benchmarks.
//
//   node bench/page_script_variants.mjs OUTPUT_DIRECTORY
//
// writes lazy.js, eager_reduced.js and eager_plain.js there (the eager ones with the page script's
// build options; "plain" also without the side-effect marking, i.e. a plain esbuild bundle).
// Needs `npm ci --prefix page-script`.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageScriptDir = new URL('../page-script/', import.meta.url);
const { bundleOptions, buildPageScript, sideEffectFreePackages } = await import(
  new URL('build.mjs', pageScriptDir)
);
const esbuild = await import(new URL('node_modules/esbuild/lib/main.js', pageScriptDir));
const eagerEntry = fileURLToPath(new URL('eager_page_script/main.jsx', import.meta.url));

// The dialog library as a plain import, evaluated with everything else as the script starts.
const eagerLibrary = {
  name: 'eager-dialog-library',
  setup(build) {
    build.onResolve({ filter: /^dialog-library$/ }, () => ({ path: 'dialog-library', namespace: 'eager' }));
    build.onLoad({ filter: /.*/, namespace: 'eager' }, () => ({
      contents:
        `import * as library from ${JSON.stringify(fileURLToPath(new URL('src/dialog_library.jsx', pageScriptDir)))};\n` +
        'export function loadDialogLibrary() { return library; }\n',
      loader: 'js',
      resolveDir: fileURLToPath(pageScriptDir),
    }));
  },
};

async function eagerBundle(plugins) {
  const result = await esbuild.build({
    ...bundleOptions('main.js', { plugins: [eagerLibrary, ...plugins] }),
    entryPoints: [eagerEntry],
    // The eager sources live outside page-script/ but use its packages.
    nodePaths: [fileURLToPath(new URL('node_modules', pageScriptDir))],
  });
  return result.outputFiles[0].contents;
}

export async function buildVariants() {
  return [
    { key: 'lazy', name: 'lazy (as built)', text: await buildPageScript() },
    { key: 'eager_reduced', name: 'eager, same reduction', text: await eagerBundle([sideEffectFreePackages]) },
    { key: 'eager_plain', name: 'eager, no side-effect marking', text: await eagerBundle([]) },
  ];
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const output = process.argv[2];
  if (!output) {
    console.error('usage: node bench/page_script_variants.mjs OUTPUT_DIRECTORY');
    process.exit(2);
  }
  await mkdir(output, { recursive: true });
  for (const variant of await buildVariants()) {
    await writeFile(join(output, `${variant.key}.js`), variant.text);
  }
}
