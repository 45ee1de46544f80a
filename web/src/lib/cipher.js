// The encrypted request mode: AES-128-CBC with the key as IV, PKCS#7 padding, standard Base64.
// A JS implementation because browsers refuse WebCrypto on plain-HTTP network addresses.
import { cbc } from '@noble/ciphers/aes.js';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function keyBytes(key) {
  const bytes = encoder.encode(key);
  if (bytes.length !== 16) throw new Error('the key must be 16 bytes');
  return bytes;
}

function toBase64(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export function encrypt(plain, key) {
  const k = keyBytes(key);
  return toBase64(cbc(k, k).encrypt(encoder.encode(plain)));
}

export function decrypt(base64, key) {
  const k = keyBytes(key);
  return decoder.decode(cbc(k, k).decrypt(fromBase64(base64)));
}
