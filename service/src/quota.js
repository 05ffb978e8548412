// Things held at once (connections, transports): at most `perAddress` for one key and `total` for all keys together.
export class Quota {
  constructor({ perAddress, total = Infinity }) {
    this.perAddress = perAddress;
    this.total = total;
    this.held = 0;
    this.byKey = new Map();
  }

  // Takes one for the key when both bounds allow; returns null, or which bound is reached: 'address' or 'total'.
  take(key) {
    if (this.held >= this.total) return 'total';
    const n = this.byKey.get(key) ?? 0;
    if (n >= this.perAddress) return 'address';
    this.byKey.set(key, n + 1);
    this.held++;
    return null;
  }

  release(key) {
    const n = this.byKey.get(key);
    if (!n) return;
    if (n === 1) this.byKey.delete(key);
    else this.byKey.set(key, n - 1);
    this.held--;
  }
}
