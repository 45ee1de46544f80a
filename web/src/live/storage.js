// Local storage that never throws: a private window or a full store only makes the page forget on reload.
export function readText(key) {
  try {
    return localStorage.getItem(key) || '';
  } catch {
    return '';
  }
}

export function writeText(key, value) {
  try {
    if (value) localStorage.setItem(key, value);
    else localStorage.removeItem(key);
  } catch {
    // private mode
  }
}

// An object stored as JSON; anything else reads as the fallback.
export function readJson(key, fallback = {}) {
  try {
    const value = JSON.parse(readText(key) || 'null');
    return value && typeof value === 'object' ? value : fallback;
  } catch {
    return fallback;
  }
}

export const writeJson = (key, value) => writeText(key, JSON.stringify(value));
