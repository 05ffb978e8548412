import assert from 'node:assert/strict';
import { test } from 'node:test';
import { addressKey } from '../src/address-key.js';
import { checkConfig, parseFlags } from '../src/args.js';
import { makeConfig } from '../src/config.js';
import { splitPorts } from '../src/worker-pool.js';

test('flags', () => {
  assert.deepEqual(
    parseFlags(['--host', '0.0.0.0', '--port', '9000', '--announced-ip', '192.168.1.5', '--rtc-min-port', '50000', '--rtc-max-port', '50100', '--workers', '3']),
    { host: '0.0.0.0', port: 9000, announcedIp: '192.168.1.5', rtcMinPort: 50000, rtcMaxPort: 50100, workers: 3 },
  );
  assert.deepEqual(parseFlags([]), {});
  assert.deepEqual(parseFlags(['--inspect']), { inspect: true });
  assert.equal(makeConfig(parseFlags([])).inspect, false);
  for (const bad of [['--port', '70000'], ['--port', '1.5'], ['--announced-ip', 'example.org'], ['--workers', '0'], ['--rtc-min-port', '80'], ['--inspect=yes'], ['extra']]) {
    assert.throws(() => parseFlags(bad), undefined, bad.join(' '));
  }
  assert.throws(() => checkConfig(makeConfig({ host: '::' })), /--announced-ip/);
  assert.throws(() => checkConfig(makeConfig({ workers: 4, rtcMinPort: 40000, rtcMaxPort: 40002 })), /one port per worker/);
});

test('each worker gets its own slice of the port range, covering all of it', () => {
  assert.deepEqual(splitPorts(40000, 40009, 3), [
    { min: 40000, max: 40002 },
    { min: 40003, max: 40005 },
    { min: 40006, max: 40009 },
  ]);
  assert.deepEqual(splitPorts(40000, 49999, 1), [{ min: 40000, max: 49999 }]);
});

test('limits per address count an IPv6 /64 as one address', () => {
  const cases = [
    ['127.0.0.1', '127.0.0.1'],
    ['::ffff:192.0.2.7', '192.0.2.7'],
    ['2001:db8:1:2::5', '2001:db8:1:2::/64'],
    ['2001:0DB8:0001:0002:ffff:eeee:dddd:cccc', '2001:db8:1:2::/64'],
    ['2001:db8::2:0:0:1', '2001:db8:0:0::/64'],
    ['2001:db8:1:2:3::', '2001:db8:1:2::/64'],
    ['::1', '0:0:0:0::/64'],
    ['fe80::1%eth0', 'fe80:0:0:0::/64'],
    ['64:ff9b::192.0.2.7', '64:ff9b:0:0::/64'],
    ['', ''],
  ];
  for (const [address, key] of cases) assert.equal(addressKey(address), key, address);
  assert.notEqual(addressKey('2001:db8:1:2::5'), addressKey('2001:db8:1:3::5'), 'the next /64 is another address');
});
