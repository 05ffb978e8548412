// Checks of the REST bodies. Each returns { value } or { error } with the user-facing message.
const length = (text) => [...text].length;

function optionalText(value, label) {
  if (value === undefined || value === null) return { value: null };
  if (typeof value !== 'string') return { error: `${label} must be text.` };
  return { value };
}

export function meetingTitle(raw, fallback) {
  const r = optionalText(raw, 'Title');
  if (r.error) return r;
  const title = (r.value ?? '').trim();
  if (length(title) > 120) return { error: 'Title must be at most 120 characters.' };
  return { value: title || fallback };
}

export function newPasscode(raw) {
  const r = optionalText(raw, 'Passcode');
  if (r.error || !r.value) return r;
  const n = length(r.value);
  if (n < 4 || n > 32) return { error: 'Passcode must be 4 to 32 characters.' };
  return r;
}

export function displayName(raw) {
  if (typeof raw !== 'string' || !raw.trim()) return { error: 'Enter your name.' };
  const name = raw.trim();
  if (length(name) > 64) return { error: 'Name must be at most 64 characters.' };
  return { value: name };
}

export function optionalSecret(raw, label) {
  const r = optionalText(raw, label);
  if (r.error) return r;
  return { value: r.value || null };
}

// Collects the errors of several checks into the {"<field>": ["<message>"]} form; null when all passed.
export function collectErrors(results) {
  const errors = {};
  for (const [field, r] of Object.entries(results)) if (r.error) errors[field] = [r.error];
  return Object.keys(errors).length ? errors : null;
}
