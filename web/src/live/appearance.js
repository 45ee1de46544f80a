// The activity's look: its appearance records become CSS custom properties (--skin-<column>) on the page's
// root element, and its custom style sheet is laid over everything else.
import { call } from '../lib/api.js';
import { assetUrl } from './format.js';

// cate of the appearance records: big screen scoring and ranking, judge scoring and ranking.
export const SKIN = { pc: '1', pcRank: '2', h5: '3', h5Rank: '4' };

export async function loadSkin(acid, cate) {
  const reply = await call('gradeSkin/detail', { acid, cate });
  return reply.data || null;
}

// Sizes are pixel numbers, colours and weights are used as written, pictures become url(...).
export function skinVars(record, prefix = '') {
  const vars = {};
  if (!record) return vars;
  for (const [key, raw] of Object.entries(record)) {
    if (['id', 'acid', 'create_time', 'update_time', 'delete_time'].includes(key)) continue;
    const value = String(raw ?? '').trim();
    if (!value) continue;
    let css = value;
    if (key.startsWith('bg_')) css = `url("${assetUrl(value).replace(/["\\]/g, '')}")`;
    else if (key.endsWith('_size') || key.endsWith('_with')) css = /^\d+(\.\d+)?$/.test(value) ? `${value}px` : '';
    else if (!/^[#(),.%\w\s-]+$/.test(value)) css = ''; // colours and weights only; nothing that ends a rule
    if (css) vars[`--skin-${prefix}${key}`] = css;
  }
  return vars;
}

// The custom style sheet of the settings ("pc" or "h5"), kept in one <style> element per page kind.
export function applyStyleSheet(name, css) {
  const id = `grade-diy-${name}`;
  let el = document.getElementById(id);
  if (!css) {
    el?.remove();
    return;
  }
  if (!el) {
    el = document.createElement('style');
    el.id = id;
    document.head.appendChild(el);
  }
  if (el.textContent !== css) el.textContent = css;
}

export function removeStyleSheet(name) {
  document.getElementById(`grade-diy-${name}`)?.remove();
}
