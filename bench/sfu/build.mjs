// Bundles the browser participant into dist/ (served by run-browser.mjs).
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'dist');
await mkdir(out, { recursive: true });
await build({
  entryPoints: [join(here, 'page', 'participant.js')],
  bundle: true,
  format: 'iife',
  target: 'chrome120',
  outfile: join(out, 'participant.js'),
  logLevel: 'warning',
});
await copyFile(join(here, 'page', 'index.html'), join(out, 'index.html'));
