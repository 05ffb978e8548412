// CPU time and memory of a process and all its descendants, read from /proc (Linux).
import { readdirSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(rest[1]), utime: Number(rest[11]), stime: Number(rest[12]) };
  } catch {
    return null; // exited meanwhile
  }
}

function kbField(path, name) {
  try {
    const m = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(readFileSync(path, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// The root and every process whose parent chain reaches it.
export function treePids(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readStat(name);
    if (stat) parent.set(Number(name), stat.ppid);
  }
  const children = new Map();
  for (const [pid, ppid] of parent) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const out = [];
  const todo = parent.has(root) ? [root] : [];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return out;
}

// Sum of user+system CPU seconds of the tree's live processes.
export function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const stat = readStat(pid);
    if (stat) ticks += stat.utime + stat.stime;
  }
  return ticks / CLK_TCK;
}

// Resident (RSS, shared pages counted in every process) and proportional (PSS, shared pages split) set sizes, in kB.
export function memoryKb(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    rss += kbField(`/proc/${pid}/status`, 'VmRSS');
    pss += kbField(`/proc/${pid}/smaps_rollup`, 'Pss');
  }
  return { rss, pss };
}

// Samples the tree of `root` for `seconds`: CPU as percent of one core over the window, memory every second
// (mean and peak). Processes that end during the window lose their CPU time; processes that start are counted.
export async function measureTree(root, seconds) {
  const mb = (kb) => Math.round((kb / 1024) * 10) / 10;
  const startPids = treePids(root);
  const startWall = performance.now();
  // CPU per pid at the start, so that a process starting later counts only its own time since it started.
  const startCpu = new Map(startPids.map((pid) => [pid, cpuSeconds([pid])]));
  const rss = [];
  const pss = [];
  let processes = startPids.length;
  const endAt = startWall + seconds * 1000;
  while (performance.now() < endAt) {
    const m = memoryKb(treePids(root));
    rss.push(m.rss);
    pss.push(m.pss);
    await new Promise((r) => setTimeout(r, Math.min(1000, Math.max(0, endAt - performance.now()))));
  }
  const endPids = treePids(root);
  const wall = (performance.now() - startWall) / 1000;
  let cpu = 0;
  for (const pid of endPids) cpu += cpuSeconds([pid]) - (startCpu.get(pid) ?? 0);
  processes = Math.max(processes, endPids.length);
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  return {
    seconds: Math.round(wall * 10) / 10,
    cpuPercent: Math.round((cpu / wall) * 1000) / 10,
    pssMb: mb(mean(pss)),
    pssPeakMb: mb(Math.max(...pss)),
    rssMb: mb(mean(rss)),
    rssPeakMb: mb(Math.max(...rss)),
    processes,
  };
}
