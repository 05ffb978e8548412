// Command-line flags of `node src/main.js`.
import { statSync } from 'node:fs';
import { isIP } from 'node:net';
import { parseArgs } from 'node:util';

export const usage = `Usage: node src/main.js [options]
  --host <address>        address to listen on (default 127.0.0.1)
  --port <port>           HTTP and WebSocket port (default 8080; 0 picks a free one)
  --announced-ip <ip>     address put in ICE candidates (needed when --host is 0.0.0.0 or ::)
  --rtc-min-port <port>   lowest UDP/TCP port for media (default 40000)
  --rtc-max-port <port>   highest port for media (default 49999)
  --workers <n>           mediasoup workers (default: one per core)
  --inspect               serve GET /api/inspect/meetings/<code>: the SFU's view of a meeting (for tests)
  --bench-senders <dir>   serve /api/bench/meetings/<code>/senders: synthetic camera senders replaying the VP8 clips
                          in <dir> (for benchmarks)
  --help                  show this text`;

function port(value, name, min = 0) {
  const n = Number(value);
  if (!Number.isInteger(n) || n < min || n > 65535) throw new Error(`${name} must be a port number, not "${value}"`);
  return n;
}

export function parseFlags(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      host: { type: 'string' },
      port: { type: 'string' },
      'announced-ip': { type: 'string' },
      'rtc-min-port': { type: 'string' },
      'rtc-max-port': { type: 'string' },
      workers: { type: 'string' },
      inspect: { type: 'boolean' },
      'bench-senders': { type: 'string' },
      help: { type: 'boolean' },
    },
    strict: true,
  });
  if (values.help) return { help: true };

  const out = {};
  if (values.host !== undefined) out.host = values.host;
  if (values.port !== undefined) out.port = port(values.port, '--port');
  if (values['announced-ip'] !== undefined) {
    if (!isIP(values['announced-ip'])) throw new Error('--announced-ip must be an IP address');
    out.announcedIp = values['announced-ip'];
  }
  if (values['rtc-min-port'] !== undefined) out.rtcMinPort = port(values['rtc-min-port'], '--rtc-min-port', 1024);
  if (values['rtc-max-port'] !== undefined) out.rtcMaxPort = port(values['rtc-max-port'], '--rtc-max-port', 1024);
  if (values.workers !== undefined) {
    const n = Number(values.workers);
    if (!Number.isInteger(n) || n < 1 || n > 64) throw new Error('--workers must be a whole number from 1 to 64');
    out.workers = n;
  }
  if (values.inspect) out.inspect = true;
  if (values['bench-senders'] !== undefined) {
    if (!statSync(values['bench-senders'], { throwIfNoEntry: false })?.isDirectory()) {
      throw new Error('--bench-senders must name a folder of clips');
    }
    out.benchSenders = values['bench-senders'];
  }
  return out;
}

// Checks that need the merged configuration.
export function checkConfig(config) {
  if (config.rtcMinPort > config.rtcMaxPort) throw new Error('--rtc-min-port must not exceed --rtc-max-port');
  if (config.rtcMaxPort - config.rtcMinPort + 1 < config.workers) {
    throw new Error('the RTC port range needs at least one port per worker');
  }
  const wildcard = config.host === '0.0.0.0' || config.host === '::';
  if (wildcard && !config.announcedIp) throw new Error(`--announced-ip is needed when listening on ${config.host}`);
}
