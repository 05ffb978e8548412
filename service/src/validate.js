// Payload checks for signaling requests; each throws a RequestError naming the offending key.
import { RequestError } from './request-error.js';

export function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function object(value, what = 'data') {
  if (!isObject(value)) throw new RequestError(`${what} must be an object`);
  return value;
}

export function text(data, key, { max = 256 } = {}) {
  const value = data[key];
  if (typeof value !== 'string' || !value) throw new RequestError(`"${key}" must be a non-empty string`);
  if (value.length > max) throw new RequestError(`"${key}" is too long`);
  return value;
}

export function bool(data, key) {
  if (typeof data[key] !== 'boolean') throw new RequestError(`"${key}" must be true or false`);
  return data[key];
}

export function wholeNumber(data, key, { min = 0, max }) {
  const value = data[key];
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new RequestError(`"${key}" must be a whole number from ${min} to ${max}`);
  }
  return value;
}

export function oneOf(data, key, allowed) {
  if (!allowed.includes(data[key])) {
    throw new RequestError(`"${key}" must be one of ${allowed.map((a) => `"${a}"`).join(', ')}`);
  }
  return data[key];
}

export function dtlsParameters(value) {
  const d = object(value, '"dtlsParameters"');
  if (d.role !== undefined && !['auto', 'client', 'server'].includes(d.role)) {
    throw new RequestError('"dtlsParameters.role" must be "auto", "client" or "server"');
  }
  if (!Array.isArray(d.fingerprints) || !d.fingerprints.length) {
    throw new RequestError('"dtlsParameters.fingerprints" must be a non-empty array');
  }
  for (const f of d.fingerprints) {
    if (!isObject(f) || typeof f.algorithm !== 'string' || typeof f.value !== 'string') {
      throw new RequestError('each fingerprint needs "algorithm" and "value" strings');
    }
  }
  return d;
}

export function rtpCapabilities(value) {
  const caps = object(value, '"rtpCapabilities"');
  if (!Array.isArray(caps.codecs) || !caps.codecs.every(isObject)) {
    throw new RequestError('"rtpCapabilities.codecs" must be an array of objects');
  }
  return caps;
}
