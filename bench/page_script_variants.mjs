// The update prompt script as built (dialog library and react-dom initialised only when needed)
// and eager bundles of the same libraries, for the per-document cost benchmarks.
//
//   node bench/page_script_variants.mjs OUTPUT_DIRECTORY
//
// writes lazy.js, eager_reduced.js and eager_plain.js there (the page script's build options,
// with the lazy requires turned into top-level imports; "plain" also without the side-effect
// marking, i.e. a plain esbuild bundle). Needs `npm ci --prefix page-script`.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageScriptDir = new URL('../page-script/', import.meta.url);
const { buildOptions, buildPageScript, sideEffectFreePackages } = await import(
  new URL('build.mjs', pageScriptDir)
);

// The eager variants import at the top what the built script requires where it needs it.
const LAZY_REQUIRES = [
  { file: 'App.jsx', module: './dialog_library.js' },
  { file: 'main.jsx', module: 'react-dom/client' },
];
const eagerRequires = {
  name: 'eager-requires',
  setup(build) {
    build.onLoad({ filter: /[\\/]page-script[\\/]src[\\/](App|main)\.jsx$/ }, async (args) => {
      let source = await readFile(args.path, 'utf8');
      for (const { file, module } of LAZY_REQUIRES.filter((r) => args.path.endsWith(r.file))) {
        const call = `require('${module}')`;
        if (!source.includes(call)) {
          throw new Error(`${file} no longer has ${call}; update the benchmark`);
        }
        source = `import * as eagerModule from '${module}';\n` + source.replace(call, 'eagerModule');
      }
      return { contents: source, loader: 'jsx' };
    });
  },
};

function variantOptions(plugins) {
  return { ...buildOptions(), plugins };
}

export async function buildVariants() {
  return [
    { key: 'lazy', name: 'lazy (as built)', text: await buildPageScript() },
    {
      key: 'eager_reduced',
      name: 'eager, same reduction',
      text: await buildPageScript(variantOptions([eagerRequires, sideEffectFreePackages])),
    },
    {
      key: 'eager_plain',
      name: 'eager, no side-effect marking',
      text: await buildPageScript(variantOptions([eagerRequires])),
    },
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
