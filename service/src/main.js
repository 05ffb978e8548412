// Entry point: `node src/main.js --host 127.0.0.1 --port 8080`.
import { checkConfig, parseFlags, usage } from './args.js';
import { makeConfig } from './config.js';

let flags;
try {
  flags = parseFlags(process.argv.slice(2));
  if (flags.help) {
    console.log(usage);
    process.exit(0);
  }
  checkConfig(makeConfig(flags));
} catch (e) {
  console.error(`${e.message}\n\n${usage}`);
  process.exit(2);
}

let service;
try {
  // Loaded here so that a missing worker binary is reported as a start-up error, not a stack trace.
  const { startService } = await import('./service.js');
  service = await startService(flags);
} catch (e) {
  console.error(`meeting service failed to start: ${e.message}`);
  process.exit(1);
}

console.log(`Zelvaro meeting service on ${service.url} (${service.config.workers} mediasoup workers)`);

process.on('unhandledRejection', (e) => console.error('unhandled rejection:', e));

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    console.log(`${signal}: stopping`);
    await service.stop();
    process.exit(0);
  });
}
