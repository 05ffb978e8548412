// Host keys, passcodes and pass tokens are kept only as SHA-256 digests and compared in constant time.
import { createHash, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';

// 192 bits, URL-safe.
export function newSecret() {
  return randomBytes(24).toString('base64url');
}

export function digest(text) {
  return createHash('sha256').update(text, 'utf8').digest();
}

export function matchesDigest(given, expected) {
  if (typeof given !== 'string' || !expected) return false;
  return timingSafeEqual(digest(given), expected);
}

const letters = 'abcdefghijklmnopqrstuvwxyz';

// Ten random lower-case letters grouped 3-4-3, e.g. "kpd-wxra-mzt".
export function newMeetingCode() {
  let s = '';
  for (let i = 0; i < 10; i++) s += letters[randomInt(26)];
  return `${s.slice(0, 3)}-${s.slice(3, 7)}-${s.slice(7)}`;
}

export const meetingCodePattern = /^[a-z]{3}-[a-z]{4}-[a-z]{3}$/;
