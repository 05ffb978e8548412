// The key that per-address limits count by. An IPv6 client is normally given a whole /64 and may pick any address in
// it, so its addresses count as one; an IPv4 address reached over an IPv6 socket (::ffff:a.b.c.d) counts as itself.
import { isIPv6 } from 'node:net';

const mappedIPv4 = /^::ffff:(\d{1,3}(?:\.\d{1,3}){3})$/i;

export function addressKey(address) {
  const mapped = mappedIPv4.exec(address);
  if (mapped) return mapped[1];
  const bare = address.split('%')[0]; // a zone index names the interface, not the sender
  if (!isIPv6(bare)) return address;
  return `${groups(bare).slice(0, 4).join(':')}::/64`;
}

// The eight 16-bit groups of an IPv6 address, in lower-case hex without leading zeros.
function groups(address) {
  const [head, tail] = address.split('::');
  const split = (part) => (part ? part.split(':').flatMap(hexGroups) : []);
  const before = split(head);
  const after = tail === undefined ? [] : split(tail);
  const zeros = Array(8 - before.length - after.length).fill('0');
  return [...before, ...zeros, ...after].map((g) => parseInt(g, 16).toString(16));
}

// A dotted IPv4 tail stands for the last two groups.
function hexGroups(group) {
  if (!group.includes('.')) return [group];
  const [a, b, c, d] = group.split('.').map(Number);
  return [((a << 8) | b).toString(16), ((c << 8) | d).toString(16)];
}
