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

// The activity's name and the two records of a page kind ("pc" or "h5") over the live line, which judges'
// phones and big screens may read without an organiser session: {name, main, rank}.
export async function loadLiveLook(conn, acid, page) {
  const reply = await conn.request('GradeH5', 'getLook', { acid, page });
  if (reply.code !== 0) throw new Error(reply.msg || '外观读取失败');
  const data = reply.data || {};
  return { name: data.active_name || '', main: data.main || null, rank: data.rank || null };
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

function parseColor(text) {
  const t = String(text || '').trim();
  let m = /^#([0-9a-f]{3})$/i.exec(t);
  if (m) return [...m[1]].map((c) => parseInt(c + c, 16));
  m = /^#([0-9a-f]{6})$/i.exec(t);
  if (m) return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16));
  m = /^rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)/i.exec(t);
  if (m) return [+m[1], +m[2], +m[3]];
  return null;
}

function luminance([r, g, b]) {
  const f = (c) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}

export function contrastRatio(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// A text colour from an appearance record, moved toward black (or white on a dark surface) just far
// enough to read at 4.5:1 on the surface it is drawn on. Colours it cannot read are kept as written.
export function readableOn(color, surface, ratio = 4.5) {
  const fg = parseColor(color);
  const bg = parseColor(surface);
  if (!fg || !bg || contrastRatio(fg, bg) >= ratio) return color;
  const target = luminance(bg) > 0.18 ? 0 : 255;
  for (let step = 1; step <= 20; ++step) {
    const mixed = fg.map((c) => Math.round(c + (target - c) * (step / 20)));
    if (contrastRatio(mixed, bg) >= ratio) return `rgb(${mixed.join(', ')})`;
  }
  return target ? '#fff' : '#000';
}
