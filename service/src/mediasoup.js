// mediasoup reads MEDIASOUP_WORKER_BIN once, when it is first loaded, so the variable is settled before the import.
import { resolveWorkerBin } from './worker-bin.js';

process.env.MEDIASOUP_WORKER_BIN = resolveWorkerBin();

const mediasoup = (await import('mediasoup')).default;

export default mediasoup;
